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

/**
 * Slim skins leave the outer columns of the arm texture empty. A texture from another
 * host cannot be read back; such a skin is drawn as a classic one.
 */
export function isSlimSkin(img: HTMLImageElement): boolean {
  try {
    const probe = document.createElement('canvas');
    probe.width = img.naturalWidth;
    probe.height = img.naturalHeight;
    const ctx = probe.getContext('2d');
    if (!ctx) return false;
    ctx.drawImage(img, 0, 0);
    return ctx.getImageData(54, 20, 1, 1).data[3] === 0 && ctx.getImageData(55, 20, 1, 1).data[3] === 0;
  } catch {
    return false;
  }
}

/** Draws the parts of a skin texture onto a figure `scale` canvas pixels per skin pixel. */
export function drawParts(ctx: CanvasRenderingContext2D, img: CanvasImageSource, parts: SkinPart[], scale: number): void {
  for (const p of parts) {
    ctx.save();
    if (p.mirror) {
      ctx.translate((p.dx + p.sw) * scale, 0);
      ctx.scale(-1, 1);
      ctx.drawImage(img, p.sx, p.sy, p.sw, p.sh, 0, p.dy * scale, p.sw * scale, p.sh * scale);
    } else {
      ctx.drawImage(img, p.sx, p.sy, p.sw, p.sh, p.dx * scale, p.dy * scale, p.sw * scale, p.sh * scale);
    }
    ctx.restore();
  }
}

/**
 * Loads a skin texture and hands it to `draw` when it is one (64 × 64 or 64 × 32);
 * `fail` for anything else. Returns the function that drops a late answer.
 */
export function loadSkin(url: string, draw: (img: HTMLImageElement) => void, fail: () => void): () => void {
  let cancelled = false;
  const img = new Image();
  img.onload = () => {
    if (cancelled) return;
    if (img.naturalWidth !== 64 || (img.naturalHeight !== 64 && img.naturalHeight !== 32)) fail();
    else draw(img);
  };
  img.onerror = () => {
    if (!cancelled) fail();
  };
  img.src = url;
  return () => {
    cancelled = true;
  };
}
