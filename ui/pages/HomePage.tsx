import { PageLayout } from "../base/PageLayout";

// Placeholder until the home page lands.
export function HomePage() {
  return (
    <PageLayout headerProps={{ showBreadcrumbs: false, showShare: false, className: "page-header--no-rule" }}>
      <div className="placeholder-page">
        <h1 className="placeholder-page__title">Kestrane, Focus on what matters</h1>
      </div>
    </PageLayout>
  );
}
