import { PageLayout } from "../base/PageLayout";

// Placeholder until the download page lands.
export function DownloadPage() {
  return (
    <PageLayout maxWidth="72rem" headerProps={{ showBreadcrumbs: false, showShare: false, className: "page-header--no-rule" }}>
      <div className="placeholder-page">
        <h1 className="placeholder-page__title">Get Kestrane for all your devices</h1>
      </div>
    </PageLayout>
  );
}
