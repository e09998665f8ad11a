import "./pages.css";
import { useEffect, useState } from "react";
import { Icon } from "../base/Icon";
import { PageLayout } from "../base/PageLayout";
import { latestReleasePlatforms, PLATFORMS, platformOf, releaseFileUrl, type Platform, type PlatformId } from "./releaseFiles";

/** What the page knows of the latest release: still asking, its platforms, or that it could not tell. */
type Release = { state: "checking" } | { state: "known"; platforms: ReadonlySet<PlatformId> } | { state: "unknown"; reason: string };

function useLatestRelease(): [Release, () => void] {
  const [release, setRelease] = useState<Release>({ state: "checking" });
  const [attempt, setAttempt] = useState(0);
  useEffect(() => {
    const stop = new AbortController();
    setRelease({ state: "checking" });
    latestReleasePlatforms(undefined, stop.signal).then(
      (platforms) => setRelease({ state: "known", platforms }),
      (error: unknown) => {
        if (stop.signal.aborted) return;
        console.error("Failed to read the latest release:", error);
        setRelease({ state: "unknown", reason: error instanceof Error ? error.message : String(error) });
      },
    );
    return () => stop.abort();
  }, [attempt]);
  return [release, () => setAttempt((n) => n + 1)];
}

/** A platform's files when the release holds them; otherwise what is known instead. */
function PlatformFiles({ platform, release, main }: { platform: Platform; release: Release; main?: boolean }) {
  if (release.state === "checking") return <p className="platform-card__status">Checking the latest release…</p>;
  if (release.state === "unknown") return <p className="platform-card__status">Could not check the latest release.</p>;
  if (!release.platforms.has(platform.id)) return <p className="platform-card__status">Not available yet</p>;
  if (main) {
    const [first, ...more] = platform.files;
    return (
      <div className="download-card__actions">
        <a className="download-button" href={releaseFileUrl(first.fileName)}>
          <Icon name={first.icon} size={20} />
          {first.label}
        </a>
        {more.map((file) => (
          <a key={file.fileName} className="text-link" href={releaseFileUrl(file.fileName)}>
            {file.label}
          </a>
        ))}
        <button type="button" className="text-link">
          View release notes
        </button>
      </div>
    );
  }
  return (
    <>
      {platform.files.map((file, index) => (
        <a
          key={file.fileName}
          className={index === 0 ? "platform-card__link" : "platform-card__link platform-card__link--plain"}
          href={releaseFileUrl(file.fileName)}
        >
          <Icon name={file.icon} size={18} />
          {file.label}
        </a>
      ))}
    </>
  );
}

/**
 * The installers of the latest release: the platform the page runs on first, then the others,
 * each with the files that the release holds, and the companion app.
 */
export function DownloadPage() {
  const [release, retry] = useLatestRelease();
  // Read once the page runs: prerendered documents have no browser to ask.
  const [here, setHere] = useState<PlatformId | null>(null);
  useEffect(() => setHere(platformOf(navigator as Navigator & { userAgentData?: { platform?: string; mobile?: boolean } })), []);
  const recommended = PLATFORMS.find((platform) => platform.id === here);
  const others = PLATFORMS.filter((platform) => platform !== recommended);
  const offered = recommended && release.state === "known" && release.platforms.has(recommended.id);

  return (
    <PageLayout
      maxWidth="72rem"
      headerProps={{ showBreadcrumbs: false, showShare: false, className: "page-header--no-rule" }}
    >
      <div className="download">
        <div className="download__intro">
          <h1 className="download__heading">Get Kestrane for all your devices</h1>
          <p className="download__lead">
            Install the native client for enhanced performance, offline capabilities, and system-level notifications.
          </p>
        </div>
        {release.state === "unknown" && (
          <div className="download__problem" role="alert">
            <p>{`The list of release files could not be read: ${release.reason}.`}</p>
            <button type="button" className="text-link" onClick={retry}>
              Try again
            </button>
          </div>
        )}
        <div className="download__grid">
          <div className="download__main">
            {recommended && (
              <section className="download-card download-card--main" aria-labelledby="download-recommended">
                <div className="download-card__body">
                  <div className="download-card__primary">
                    <div className="download-card__badge">Recommended for you</div>
                    <h2 id="download-recommended" className="download-card__heading">
                      <Icon name={recommended.icon} size={28} />
                      {`Kestrane for ${recommended.name}`}
                    </h2>
                    <p className="download-card__release">{`Latest Release (Stable) • ${recommended.line}`}</p>
                    <PlatformFiles platform={recommended} release={release} main />
                    {offered && (
                      <p className="download-card__fine">
                        By downloading, you agree to our <span className="download-card__terms">Terms of Service</span>.
                      </p>
                    )}
                  </div>
                  <div className="download-card__news">
                    <h3 className="download-card__news-title">What's new</h3>
                    <ul className="download-card__news-list">
                      <li>Improved sentiment analysis engine</li>
                      <li>Lower memory usage</li>
                      <li>Dark mode support</li>
                    </ul>
                  </div>
                </div>
                <div className="download-card__footer">
                  <div className="download-card__fact">
                    <Icon name="check_circle" size={18} className="download-card__verified" />
                    Verified Secure
                  </div>
                  <div className="download-card__fact">
                    <Icon name="update" size={18} />
                    Auto-updates enabled
                  </div>
                </div>
              </section>
            )}

            <h2 className="download__subheading">{recommended ? "Other Platforms" : "Desktop Platforms"}</h2>
            <div className="download__platforms">
              {others.map((platform) => (
                <section key={platform.id} className="download-card platform-card" aria-labelledby={`download-${platform.id}`}>
                  <Icon name={platform.icon} size={28} className="platform-card__icon" />
                  <h3 id={`download-${platform.id}`} className="platform-card__title">
                    {platform.name}
                  </h3>
                  <p className="platform-card__line">{platform.line}</p>
                  <PlatformFiles platform={platform} release={release} />
                </section>
              ))}
            </div>
          </div>

          <div className="download__side">
            <section className="download-card mobile-card" aria-labelledby="download-mobile">
              <h2 id="download-mobile" className="mobile-card__title">
                Mobile App
              </h2>
              <p className="mobile-card__text">Scan the QR code to download the companion app for iOS or Android.</p>
              <div className="mobile-card__code">
                <Icon name="qr_code_2" size={64} />
              </div>
              <button type="button" className="mobile-card__store">
                <Icon name="ios" size={20} />
                App Store
              </button>
              <button type="button" className="mobile-card__store">
                <Icon name="android" size={20} />
                Google Play
              </button>
            </section>
            <section className="requirements" aria-labelledby="download-requirements">
              <h2 id="download-requirements" className="requirements__title">
                Technical Requirements
              </h2>
              <ul className="requirements__list">
                <li>Minimum 4GB RAM required (8GB recommended for AI features)</li>
                <li>500MB free disk space</li>
                <li>Active internet connection for sync</li>
              </ul>
              <button type="button" className="text-link requirements__more">
                Read full documentation
                <Icon name="arrow_forward" size={16} />
              </button>
            </section>
          </div>
        </div>
      </div>
    </PageLayout>
  );
}
