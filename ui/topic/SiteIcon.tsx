import { useState, type CSSProperties } from "react";
import { Icon } from "../base/Icon";
import { FAVICON_SERVICE_HOST } from "../settings";

interface SiteIconProps {
  domain: string;
  size?: number;
  className?: string;
  style?: CSSProperties;
}

function FallbackIcon({ size = 16, className, style }: SiteIconProps) {
  return <Icon name="language" size={size} className={className ? `site-icon ${className}` : "site-icon"} style={style} />;
}

function FaviconIcon({ domain, size = 16, className, style }: SiteIconProps) {
  const [failed, setFailed] = useState(false);
  if (failed) return <FallbackIcon domain={domain} size={size} className={className} style={style} />;
  return (
    <img
      src={`${FAVICON_SERVICE_HOST}/s2/favicons?domain=${domain}&sz=${size * 2}`}
      alt=""
      width={size}
      height={size}
      className={className ? `site-icon site-icon--image ${className}` : "site-icon site-icon--image"}
      style={style}
      onError={() => setFailed(true)}
    />
  );
}

/**
 * A site's favicon from the favicon service; the "language" icon when it fails or no service is set.
 * Without a service every icon is the plain fallback, with no state to hold per icon.
 */
export const SiteIcon = FAVICON_SERVICE_HOST === "" ? FallbackIcon : FaviconIcon;
