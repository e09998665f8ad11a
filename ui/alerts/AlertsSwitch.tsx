// A labelled on/off switch of the Alerts page.
import { useId } from "react";

export interface AlertsSwitchProps {
  label: string;
  on: boolean;
  onToggle: () => void;
  /** The id of a text that says more about it. */
  describedBy?: string;
}

export function AlertsSwitch({ label, on, onToggle, describedBy }: AlertsSwitchProps) {
  const labelId = useId();
  return (
    <div className="alerts-switch">
      <span id={labelId}>{label}</span>
      <button
        type="button"
        role="switch"
        className="alerts-switch__track"
        aria-checked={on}
        aria-labelledby={labelId}
        aria-describedby={describedBy}
        onClick={onToggle}
      >
        <span className="alerts-switch__thumb" />
      </button>
    </div>
  );
}
