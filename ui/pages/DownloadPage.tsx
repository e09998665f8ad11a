import "./pages.css";
import { Icon } from "../base/Icon";
import { PageLayout } from "../base/PageLayout";
import { RELEASE_FILES, releaseFileUrl } from "./releaseFiles";

/** The installers of the latest release for each platform, and the companion app. */
export function DownloadPage() {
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
        <div className="download__grid">
          <div className="download__main">
            <section className="download-card download-card--main" aria-labelledby="download-macos">
              <div className="download-card__body">
                <div className="download-card__primary">
                  <div className="download-card__badge">Recommended for you</div>
                  <h2 id="download-macos" className="download-card__heading">
                    <Icon name="laptop_mac" size={28} />
                    Kestrane for macOS
                  </h2>
                  <p className="download-card__release">Latest Release (Stable) • 64-bit</p>
                  <div className="download-card__actions">
                    <a className="download-button" href={releaseFileUrl(RELEASE_FILES.macos)}>
                      <Icon name="download" size={20} />
                      Download for macOS
                    </a>
                    <button type="button" className="text-link">
                      View release notes
                    </button>
                  </div>
                  <p className="download-card__fine">
                    Requires macOS 11.0 or later. By downloading, you agree to our{" "}
                    <span className="download-card__terms">Terms of Service</span>.
                  </p>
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

            <h2 className="download__subheading">Other Platforms</h2>
            <div className="download__platforms">
              <section className="download-card platform-card" aria-labelledby="download-windows">
                <Icon name="grid_view" size={28} className="platform-card__icon" />
                <h3 id="download-windows" className="platform-card__title">
                  Windows
                </h3>
                <p className="platform-card__line">Windows 10/11 (64-bit)</p>
                <a className="platform-card__link" href={releaseFileUrl(RELEASE_FILES.windowsExe)}>
                  <Icon name="download" size={18} />
                  Download .exe installer
                </a>
                <a className="platform-card__link platform-card__link--plain" href={releaseFileUrl(RELEASE_FILES.windowsMsi)}>
                  <Icon name="deployed_code" size={18} />
                  Download .msi package
                </a>
              </section>
              <section className="download-card platform-card" aria-labelledby="download-linux">
                <Icon name="terminal" size={28} className="platform-card__icon" />
                <h3 id="download-linux" className="platform-card__title">
                  Linux
                </h3>
                <p className="platform-card__line">Ubuntu, Fedora, Debian</p>
                <a className="platform-card__link" href={releaseFileUrl(RELEASE_FILES.linuxDeb)}>
                  <Icon name="download" size={18} />
                  Download .deb (Debian/Ubuntu)
                </a>
                <a
                  className="platform-card__link platform-card__link--plain"
                  href={releaseFileUrl(RELEASE_FILES.linuxArchive)}
                >
                  <Icon name="deployed_code" size={18} />
                  Download .tar.gz (per-user)
                </a>
              </section>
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
