/** Pixels of indentation per level of the Library tree. */
export const INDENT = 12;
