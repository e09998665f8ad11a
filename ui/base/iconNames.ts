// Every Material Symbols icon the UI draws. The build cuts the icon font down to exactly these
// glyphs, so an icon name used anywhere in the code must be listed here (Icon's type enforces it).
export const ICON_NAMES = [
  "account_circle",
  "add",
  "android",
  "arrow_forward",
  "calendar_month",
  "check_circle",
  "chevron_left",
  "chevron_right",
  "close",
  "dashboard",
  "deployed_code",
  "download",
  "graphic_eq",
  "grid_view",
  "help",
  "ios",
  "laptop_mac",
  "logout",
  "menu",
  "notifications",
  "qr_code_2",
  "search",
  "share",
  "smart_toy",
  "star",
  "terminal",
  "update",
  "vertical_split",
] as const;

export type IconName = (typeof ICON_NAMES)[number];
