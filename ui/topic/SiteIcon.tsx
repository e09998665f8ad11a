import { useState, type CSSProperties } from "react";
import { Icon } from "../base/Icon";
import { FAVICON_SERVICE_HOST } from "../settings";

interface SiteIconProps {
  domain: string;
  size?: number;
  className?: string;
  style?: CSSProperties;
}

/** A site's favicon from the favicon service; the "language" icon when it fails or no service is set. */
export function SiteIcon({ domain, size = 16, className, style }: SiteIconProps) {
  const [failed, setFailed] = useState(false);
  if (failed || FAVICON_SERVICE_HOST === "") {
    return <Icon name="language" size={size} className={className ? `site-icon ${className}` : "site-icon"} style={style} />;
  }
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
