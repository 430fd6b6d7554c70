// How the store draws its items and the player's outfit: the outside face of a cape
// texture, the frames of an animated cape, the back view of a skin with the cape on
// it, and wearable models as small isometric pictures.
import type { Cosmetic } from './cosmetics';
import type { SkinPart } from './skin';

/** Rectangle in a texture. */
export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

/**
 * The cape's outside face (what others see on the player's back) in one frame of a
 * cape texture: 10 × 16 at (1, 1) of the 64 × 32 layout, scaled with the texture.
 * A frame is half as high as it is wide.
 */
export function capeFace(textureWidth: number, frame = 0): Rect {
  const s = textureWidth / 64;
  return { x: s, y: s + frame * (textureWidth / 2), w: 10 * s, h: 16 * s };
}

/** Frames a strip image holds: never more than the item says, never more than fit. */
export function stripFrames(item: Pick<Cosmetic, 'frames'>, width: number, height: number): number {
  const wanted = item.frames ?? 0;
  if (wanted < 2 || width <= 0) return 1;
  return Math.max(1, Math.min(wanted, Math.floor(height / (width / 2))));
}

/** How long one frame shows: the frame time counts game ticks of 50 ms. */
export function frameMs(item: Pick<Cosmetic, 'frametime'>): number {
  const ticks = item.frametime && item.frametime > 0 ? item.frametime : 1;
  return ticks * 50;
}

/**
 * The picture that holds an animated cape's frames. The catalogue's capes keep their
 * strip beside the still texture; a creator cape with frames is its own strip.
 */
export function capeStrip(item: Pick<Cosmetic, 'id' | 'texture' | 'frames'>): string | null {
  if (!item.texture || (item.frames ?? 0) < 2) return null;
  return item.texture === `/cosmetics/${item.id}.png` ? `/cosmetics/${item.id}_anim.png` : item.texture;
}

/** Where the figure's back view takes each part of a skin; the cape goes over these. */
export function backParts(textureHeight: number, slim: boolean): SkinPart[] {
  const arm = slim ? 3 : 4;
  const modern = textureHeight >= 64;
  const parts: SkinPart[] = [
    { sx: 24, sy: 8, sw: 8, sh: 8, dx: 4, dy: 0 },
    { sx: 32, sy: 20, sw: 8, sh: 12, dx: 4, dy: 8 },
    // seen from behind, the right arm and leg are on the viewer's right
    { sx: 48 + arm, sy: 20, sw: arm, sh: 12, dx: 12, dy: 8 },
    { sx: 12, sy: 20, sw: 4, sh: 12, dx: 8, dy: 20 },
  ];
  if (modern) {
    parts.push(
      { sx: 40 + arm, sy: 52, sw: arm, sh: 12, dx: 4 - arm, dy: 8 },
      { sx: 28, sy: 52, sw: 4, sh: 12, dx: 4, dy: 20 },
      { sx: 32, sy: 36, sw: 8, sh: 12, dx: 4, dy: 8 },
      { sx: 48 + arm, sy: 36, sw: arm, sh: 12, dx: 12, dy: 8 },
      { sx: 56 + arm, sy: 52, sw: arm, sh: 12, dx: 4 - arm, dy: 8 },
      { sx: 12, sy: 36, sw: 4, sh: 12, dx: 8, dy: 20 },
      { sx: 12, sy: 52, sw: 4, sh: 12, dx: 4, dy: 20 },
    );
  } else {
    parts.push(
      { sx: 48 + arm, sy: 20, sw: arm, sh: 12, dx: 4 - arm, dy: 8, mirror: true },
      { sx: 12, sy: 20, sw: 4, sh: 12, dx: 4, dy: 20, mirror: true },
    );
  }
  parts.push({ sx: 56, sy: 8, sw: 8, sh: 8, dx: 4, dy: 0 });
  return parts;
}

/** Where the cape hangs on the 16 × 32 back view: from the shoulders, a little wider than the body. */
export const CAPE_ON_FIGURE: Rect = { x: 3, y: 8, w: 10, h: 16 };

// ---------------------------------------------------------------------------
// Wearable models: boxes on the parts of the player, drawn from above and the side.

export interface ModelBox {
  part: string;
  from: [number, number, number];
  size: [number, number, number];
  color: string;
}

export interface Face {
  points: [number, number][];
  color: string;
  /** Light on the face: the top is lit, the two sides less. */
  light: number;
}

/** Where each part's own origin lies on the player, in model units, y up. */
const PART_ORIGIN: Record<string, [number, number, number]> = {
  head: [0, 24, 0],
  body: [0, 12, 0],
  rightArm: [-6, 12, 0],
  leftArm: [6, 12, 0],
  rightLeg: [-2, 0, 0],
  leftLeg: [2, 0, 0],
};

const COS30 = Math.cos(Math.PI / 6);

function project(x: number, y: number, z: number): [number, number] {
  return [(x - z) * COS30, (x + z) * 0.5 - y];
}

function isTriple(v: unknown): v is [number, number, number] {
  return Array.isArray(v) && v.length === 3 && v.every((n) => typeof n === 'number' && Number.isFinite(n));
}

/** The boxes of a wearable model file; anything that is not a box is skipped. */
export function readModelBoxes(model: unknown): ModelBox[] {
  const boxes = (model as { boxes?: unknown } | null)?.boxes;
  if (!Array.isArray(boxes)) return [];
  return boxes.flatMap((b) => {
    const { part, from, size, color } = (b ?? {}) as Record<string, unknown>;
    if (!isTriple(from) || !isTriple(size) || size.some((n) => n <= 0)) return [];
    return [
      {
        part: typeof part === 'string' ? part : 'body',
        from,
        size,
        color: typeof color === 'string' && /^#[0-9a-f]{6}$/i.test(color) ? color : '#8896b8',
      },
    ];
  });
}

/** The visible faces of the boxes, far ones first, in screen units with y down. */
export function isoFaces(boxes: ModelBox[]): Face[] {
  const ordered = boxes
    .map((b) => {
      const o = PART_ORIGIN[b.part] ?? PART_ORIGIN.body;
      const x0 = o[0] + b.from[0];
      const y0 = o[1] + b.from[1];
      const z0 = o[2] + b.from[2];
      return { b, x0, y0, z0, x1: x0 + b.size[0], y1: y0 + b.size[1], z1: z0 + b.size[2] };
    })
    .sort((p, q) => p.x0 + p.z0 + p.y0 - (q.x0 + q.z0 + q.y0));
  const faces: Face[] = [];
  for (const { b, x0, y0, z0, x1, y1, z1 } of ordered) {
    const top = [project(x0, y1, z0), project(x1, y1, z0), project(x1, y1, z1), project(x0, y1, z1)];
    const right = [project(x1, y0, z0), project(x1, y1, z0), project(x1, y1, z1), project(x1, y0, z1)];
    const left = [project(x0, y0, z1), project(x1, y0, z1), project(x1, y1, z1), project(x0, y1, z1)];
    faces.push({ points: left, color: b.color, light: 0.8 });
    faces.push({ points: right, color: b.color, light: 0.62 });
    faces.push({ points: top, color: b.color, light: 1.12 });
  }
  return faces;
}

/** A box of a wearable as it shows on the 16 × 32 back view. */
export interface FigureBox extends Rect {
  color: string;
}

/**
 * Where a model's boxes fall on the figure's back view: the player's right on the
 * viewer's right, y down from the top of the head, the boxes nearest the viewer (who
 * stands behind the player, on the +z side) last so they are drawn over the others.
 */
export function backBoxes(boxes: ModelBox[]): FigureBox[] {
  return boxes
    .map((b) => {
      const o = PART_ORIGIN[b.part] ?? PART_ORIGIN.body;
      const x1 = o[0] + b.from[0] + b.size[0];
      const y1 = o[1] + b.from[1] + b.size[1];
      const box = { x: 8 - x1, y: 32 - y1, w: b.size[0], h: b.size[1], color: b.color };
      return { box, near: o[2] + b.from[2] + b.size[2] };
    })
    .sort((p, q) => p.near - q.near)
    .map((p) => p.box);
}

/** Scale and offset that fit the faces into a square of `size` (or `size` × `height`) with a margin. */
export function fitFaces(faces: Face[], size: number, margin = 6, height = size): { scale: number; dx: number; dy: number } {
  const xs = faces.flatMap((f) => f.points.map((p) => p[0]));
  const ys = faces.flatMap((f) => f.points.map((p) => p[1]));
  if (xs.length === 0) return { scale: 1, dx: 0, dy: 0 };
  const [minX, maxX, minY, maxY] = [Math.min(...xs), Math.max(...xs), Math.min(...ys), Math.max(...ys)];
  const scale = Math.min((size - 2 * margin) / Math.max(maxX - minX, 1), (height - 2 * margin) / Math.max(maxY - minY, 1));
  return {
    scale,
    dx: size / 2 - ((minX + maxX) / 2) * scale,
    dy: height / 2 - ((minY + maxY) / 2) * scale,
  };
}

/**
 * Draws the faces fitted into the canvas (`width` × `height`): in their colour, or painted
 * with a model's texture, each lit by its side.
 */
export function paintFaces(ctx: CanvasRenderingContext2D, faces: Face[], texture: HTMLImageElement | null, width: number, height = width): void {
  const fit = fitFaces(faces, width, 6, height);
  const pattern = texture ? ctx.createPattern(texture, 'repeat') : null;
  pattern?.setTransform(new DOMMatrix().scale(fit.scale / 2));
  ctx.imageSmoothingEnabled = false;
  ctx.clearRect(0, 0, width, height);
  ctx.lineJoin = 'round';
  ctx.lineWidth = 1;
  for (const f of faces) {
    ctx.beginPath();
    f.points.forEach(([x, y], i) => ctx[i === 0 ? 'moveTo' : 'lineTo'](x * fit.scale + fit.dx, y * fit.scale + fit.dy));
    ctx.closePath();
    if (pattern) {
      ctx.fillStyle = pattern;
      ctx.fill();
      // light and shade over the picture
      ctx.fillStyle = f.light >= 1 ? `rgba(255, 255, 255, ${f.light - 1})` : `rgba(0, 0, 0, ${1 - f.light})`;
    } else {
      ctx.fillStyle = shade(f.color, f.light);
    }
    ctx.fill();
    ctx.strokeStyle = shade(f.color, f.light * 0.7);
    ctx.stroke();
  }
}

/** A colour "#rrggbb" with its light changed by `factor`. */
export function shade(color: string, factor: number): string {
  const n = Number.parseInt(color.slice(1), 16);
  const part = (shift: number) => Math.max(0, Math.min(255, Math.round(((n >> shift) & 255) * factor)));
  return `rgb(${part(16)}, ${part(8)}, ${part(0)})`;
}

/** Loads a picture; fails when it cannot be loaded or decoded. */
export function loadImage(url: string): Promise<HTMLImageElement> {
  return new Promise((ok, fail) => {
    const img = new Image();
    img.onload = () => ok(img);
    img.onerror = () => fail(new Error(url));
    img.src = url;
  });
}

export interface Model {
  boxes: ModelBox[];
  /** The address of the picture the boxes are painted with, or null. */
  texture: string | null;
}

/** A model file read from `address`; its texture address counts from there. */
export function readModel(model: unknown, address: string): Model {
  const texture = (model as { texture?: unknown } | null)?.texture;
  let url: string | null = null;
  if (typeof texture === 'string' && texture !== '') {
    try {
      url = new URL(texture, address).href;
    } catch {
      url = null;
    }
  }
  return { boxes: readModelBoxes(model), texture: url };
}

const models = new Map<string, Promise<Model>>();

/** A wearable's model file, read once per address. */
export function loadModel(url: string): Promise<Model> {
  let p = models.get(url);
  if (!p) {
    const address = new URL(url, location.href).href;
    p = fetch(address)
      .then((r) => (r.ok ? r.json() : Promise.reject(new Error(String(r.status)))))
      .then((json) => readModel(json, address));
    p.catch(() => models.delete(url));
    models.set(url, p);
  }
  return p;
}

/** No moving pictures: the player asked for less motion or runs the launcher in its light mode. */
export function stillOnly(perfMode: boolean): boolean {
  return perfMode || (globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false);
}

/**
 * Shows a cape: its still texture first, then, for an animated cape and unless
 * `still`, its frame strip at the cape's own pace. `draw` gets each frame to show and
 * `failed` is called when not even the still texture loads. Returns the stop function.
 */
export function playCape(
  item: Pick<Cosmetic, 'id' | 'texture' | 'frames' | 'frametime'>,
  still: boolean,
  draw: (img: HTMLImageElement, face: Rect, frame: number, frames: number) => void,
  failed: () => void,
): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setInterval> | undefined;
  if (!item.texture) {
    failed();
    return () => {};
  }
  loadImage(item.texture).then(
    (img) => {
      if (stopped) return;
      draw(img, capeFace(img.naturalWidth), 0, 1);
      const strip = capeStrip(item);
      if (still || !strip) return;
      loadImage(strip).then(
        (anim) => {
          const frames = stripFrames(item, anim.naturalWidth, anim.naturalHeight);
          if (stopped || frames < 2) return;
          let frame = 0;
          draw(anim, capeFace(anim.naturalWidth, 0), 0, frames);
          timer = setInterval(() => {
            frame = (frame + 1) % frames;
            draw(anim, capeFace(anim.naturalWidth, frame), frame, frames);
          }, frameMs(item));
        },
        () => {},
      );
    },
    () => {
      if (!stopped) failed();
    },
  );
  return () => {
    stopped = true;
    clearInterval(timer);
  };
}
