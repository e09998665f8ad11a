import "./pages.css";
import { Icon } from "../base/Icon";
import { PageLayout } from "../base/PageLayout";
import { showShortcuts } from "../base/shortcuts";
import { SUPPORT_EMAIL } from "../settings";

/** Getting started, navigation and the support address. */
export function HelpPage() {
  return (
    // The header only on a narrow window, where its menu button is the way to the sidebar.
    <PageLayout headerProps={{ className: "page-header--narrow-only", showBreadcrumbs: false, showShare: false }}>
      <div className="help">
        <h1 className="help__heading">Help Center</h1>
        <div className="help__card">
          <section className="help__section">
            <h2 className="help__title">Getting Started</h2>
            <p className="help__text">
              Welcome to the Kestrane. This platform aggregates news and stock data to help you stay informed without
              the noise.
            </p>
          </section>
          <section className="help__section">
            <h2 className="help__title">Navigation</h2>
            <ul className="help__list">
              <li>Use the sidebar to navigate between different sectors and stocks.</li>
              <li>Breadcrumbs in the header show your current location.</li>
              <li>Use the sidebar toggle to expand or collapse the menu.</li>
            </ul>
          </section>
          <section className="help__section">
            <h2 className="help__title">Keyboard</h2>
            <p className="help__text">
              Everything works from the keyboard: Ctrl+K searches, Ctrl+/ lists every shortcut.
            </p>
            <button type="button" className="help__shortcuts" onClick={showShortcuts} aria-keyshortcuts="Control+/">
              <Icon name="keyboard" size={18} />
              Keyboard shortcuts
            </button>
          </section>
          <section className="help__section">
            <h2 className="help__title">Support</h2>
            <p className="help__text">
              Need more help? Contact our support team at{" "}
              <a className="help__link" href={`mailto:${SUPPORT_EMAIL}`}>
                {SUPPORT_EMAIL}
              </a>
              .
            </p>
          </section>
        </div>
      </div>
    </PageLayout>
  );
}
