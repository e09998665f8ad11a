// A plain http(s) address with an ASCII host name (labels of letters, digits and inner hyphens,
// the last starting with a letter, so never an IPv4 number) followed by a path, query, fragment or
// nothing: its host, lower-cased, is what the URL parser gives. Anything else goes to the parser
// (ports, user names, punycode, other characters); long feeds hold thousands of plain ones.
const PLAIN_HTTP = /^https?:\/\/((?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\.)*[a-z](?:[a-z0-9-]*[a-z0-9])?)(?:[/?#]|$)/i;

/** The site name of a URL: its host without one leading "www."; the input itself when it is not an absolute URL. */
export function hostLabel(url: string): string {
  let host: string;
  const plain = PLAIN_HTTP.exec(url);
  if (plain && !/xn--/i.test(plain[1])) {
    host = plain[1].toLowerCase();
  } else {
    try {
      host = new URL(url).hostname;
    } catch {
      return url;
    }
  }
  return host.startsWith("www.") ? host.slice(4) : host;
}
