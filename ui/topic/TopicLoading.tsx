/** Pulsing placeholders in the shape of a loaded topic page. */
export function TopicLoading() {
  return (
    <div className="topic-loading" aria-busy="true" aria-label="Loading topic">
      <div className="topic-loading__heading">
        <div className="bone bone--tile" />
        <div className="topic-loading__bars">
          <div className="bone" style={{ width: "60%", height: "1.5rem" }} />
          <div className="bone" style={{ width: "40%" }} />
        </div>
      </div>
      <div className="topic-loading__figures">
        <div className="bone bone--figure" />
        <div className="bone bone--figure" />
        <div className="bone bone--figure" />
      </div>
      <div className="bone bone--caption" />
      <div className="topic-loading__box">
        <div className="bone" />
        <div className="bone" />
        <div className="bone" style={{ width: "60%" }} />
      </div>
      <div className="bone bone--caption" />
      {[0, 1, 2].map((row) => (
        <div className="topic-loading__item" key={row}>
          <div className="bone bone--time" />
          <div className="topic-loading__bars">
            <div className="bone" style={{ width: "70%" }} />
            <div className="bone" />
            <div className="bone" style={{ width: "50%" }} />
          </div>
        </div>
      ))}
    </div>
  );
}
