// The notifications a page shows, recorded as the page makes them (the real ones, with the
// permission the context grants).
import type { Page } from "@playwright/test";

interface Recorded {
  title: string;
  body: string;
}

/** Records the notifications the page shows (the real ones, with the permission the context grants). */
export async function recordNotifications(page: Page) {
  await page.addInitScript(() => {
    const Real = window.Notification;
    const shown: Array<{ title: string; body: string; note: Notification }> = [];
    class Recording extends Real {
      constructor(title: string, options?: NotificationOptions) {
        super(title, options);
        shown.push({ title, body: options?.body ?? "", note: this });
      }
    }
    Object.assign(window, { shownNotifications: shown, Notification: Recording });
  });
  return {
    all: () =>
      page.evaluate(() =>
        (window as unknown as { shownNotifications: Array<{ title: string; body: string }> }).shownNotifications.map(({ title, body }) => ({ title, body })),
      ) as Promise<Recorded[]>,
    click: (index: number) =>
      page.evaluate((i) => {
        const { note } = (window as unknown as { shownNotifications: Array<{ note: Notification }> }).shownNotifications[i];
        note.onclick?.(new Event("click"));
      }, index),
  };
}
