import { PageLayout } from "../base/PageLayout";

// Placeholder until the calendar lands.
export function CalendarPage() {
  return (
    <PageLayout maxWidth="100%" headerProps={{ breadcrumbs: ["Calendar"], showShare: false, className: "page-header--grey-rule" }}>
      <div className="placeholder-page">
        <h1 className="placeholder-page__title">Calendar</h1>
      </div>
    </PageLayout>
  );
}
