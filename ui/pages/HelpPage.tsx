import { PageLayout } from "../base/PageLayout";

// Placeholder until the help page lands.
export function HelpPage() {
  return (
    <PageLayout hideHeader>
      <div className="placeholder-page">
        <h1 className="placeholder-page__title">Help Center</h1>
      </div>
    </PageLayout>
  );
}
