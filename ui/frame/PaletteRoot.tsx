import { SearchPalette, usePaletteIndex } from "./SearchPalette";

/** The search palette with its index of names, the part of the palette loaded on demand. */
export function PaletteRoot({ isOpen, onClose }: { isOpen: boolean; onClose: () => void }) {
  const index = usePaletteIndex();
  return <SearchPalette isOpen={isOpen} onClose={onClose} index={index} />;
}
