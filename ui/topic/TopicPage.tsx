import { PageLayout } from "../base/PageLayout";

// Placeholder until the topic page lands: its loading state.
export function TopicPage() {
  return (
    <PageLayout headerProps={{ breadcrumbs: [] }}>
      <div className="placeholder-page" aria-busy="true">
        <div className="skeleton skeleton--heading" />
        <div className="skeleton" />
        <div className="skeleton" />
      </div>
    </PageLayout>
  );
}
