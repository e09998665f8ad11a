import type { CSSProperties, ReactNode } from "react";
import { PageHeader, type PageHeaderProps } from "./PageHeader";
import { useUI } from "./UIProvider";

export interface PageLayoutProps {
  children?: ReactNode;
  hideHeader?: boolean;
  headerProps?: PageHeaderProps;
  /** Greatest width of the content block (a CSS length); "100%" for full width. */
  maxWidth?: string;
}

export function PageLayout({ children, hideHeader = false, headerProps, maxWidth = "48rem" }: PageLayoutProps) {
  const { toggleSidebar } = useUI();
  const contentStyle: CSSProperties = { maxWidth };
  return (
    <div className="page-layout">
      {!hideHeader && <PageHeader onMenuClick={toggleSidebar} {...headerProps} />}
      <div className="page-layout__content" style={contentStyle}>
        {children}
      </div>
    </div>
  );
}
