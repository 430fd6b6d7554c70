// Which parts of a Minecraft skin texture make up the front view of the player, and
// where each lands on a 16 x 32 figure.

export interface SkinPart {
  /** Source rectangle in the texture. */
  sx: number;
  sy: number;
  sw: number;
  sh: number;
  /** Target position on the figure. */
  dx: number;
  dy: number;
  /** Drawn mirrored (old 64 x 32 skins have one arm and one leg for both sides). */
  mirror?: boolean;
}

export const FIGURE_WIDTH = 16;
export const FIGURE_HEIGHT = 32;

export function frontParts(textureHeight: number, slim: boolean): SkinPart[] {
  const arm = slim ? 3 : 4;
  const modern = textureHeight >= 64;
  const parts: SkinPart[] = [
    { sx: 8, sy: 8, sw: 8, sh: 8, dx: 4, dy: 0 },
    { sx: 20, sy: 20, sw: 8, sh: 12, dx: 4, dy: 8 },
    { sx: 44, sy: 20, sw: arm, sh: 12, dx: 4 - arm, dy: 8 },
    { sx: 4, sy: 20, sw: 4, sh: 12, dx: 4, dy: 20 },
  ];
  if (modern) {
    parts.push(
      { sx: 36, sy: 52, sw: arm, sh: 12, dx: 12, dy: 8 },
      { sx: 20, sy: 52, sw: 4, sh: 12, dx: 8, dy: 20 },
      // second layer: jacket, sleeves, trousers
      { sx: 20, sy: 36, sw: 8, sh: 12, dx: 4, dy: 8 },
      { sx: 44, sy: 36, sw: arm, sh: 12, dx: 4 - arm, dy: 8 },
      { sx: 52, sy: 52, sw: arm, sh: 12, dx: 12, dy: 8 },
      { sx: 4, sy: 36, sw: 4, sh: 12, dx: 4, dy: 20 },
      { sx: 4, sy: 52, sw: 4, sh: 12, dx: 8, dy: 20 },
    );
  } else {
    parts.push(
      { sx: 44, sy: 20, sw: arm, sh: 12, dx: 12, dy: 8, mirror: true },
      { sx: 4, sy: 20, sw: 4, sh: 12, dx: 8, dy: 20, mirror: true },
    );
  }
  // the hat goes over everything
  parts.push({ sx: 40, sy: 8, sw: 8, sh: 8, dx: 4, dy: 0 });
  return parts;
}
