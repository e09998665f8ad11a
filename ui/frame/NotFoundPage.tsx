/** The page router's standard error page, for a path without a route. */
export function NotFoundPage() {
  return (
    <div className="not-found">
      <div className="not-found__body">
        <h1 className="not-found__code">404</h1>
        <h2 className="not-found__text">This page could not be found.</h2>
      </div>
    </div>
  );
}
