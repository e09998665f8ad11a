export function uiSources(uiDir: string): Generator<string>;
export function newerSource(uiDir: string, output: string): string | null;
