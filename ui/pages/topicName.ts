/** The name a new topic gets from the home field: the text exactly as typed, or null when it is blank. */
export function nameToCreate(text: string): string | null {
  return text.trim() === "" ? null : text;
}
