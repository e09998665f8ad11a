// The longest name of a topic or folder that the service takes, checked as the user types so that
// a name it would refuse is never sent.

/** Characters (Unicode code points) of a name, counted as the service does: after trimming. */
export const NAME_LIMIT = 200;

export function nameLength(text: string): number {
  let count = 0;
  for (const _ of text.trim()) count++;
  return count;
}

/** Why a name cannot be sent, with its count; null while it is within the limit. */
export function nameTooLong(text: string): string | null {
  const length = nameLength(text);
  return length > NAME_LIMIT ? `The name is ${length} characters long; names can have at most ${NAME_LIMIT}.` : null;
}
