/** The site name of a URL: its host without one leading "www."; the input itself when it is not an absolute URL. */
export function hostLabel(url: string): string {
  let host: string;
  try {
    host = new URL(url).hostname;
  } catch {
    return url;
  }
  return host.startsWith("www.") ? host.slice(4) : host;
}
