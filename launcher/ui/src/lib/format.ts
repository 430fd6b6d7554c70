// Number texts as a Dutch player reads them.

const oneDecimal = new Intl.NumberFormat('nl-NL', { minimumFractionDigits: 1, maximumFractionDigits: 1 });
const whole = new Intl.NumberFormat('nl-NL', { maximumFractionDigits: 0 });

/** A size the launcher reports in mebibytes, shown with one decimal: "1.536,5 MB". */
export function formatMb(mb: number | null | undefined): string {
  const value = typeof mb === 'number' && Number.isFinite(mb) ? mb : 0;
  return `${oneDecimal.format(value)} MB`;
}

/**
 * A byte count: below a mebibyte in whole kilobytes ("5 kB", a few bytes as "1 kB"),
 * from there as mebibytes with one decimal.
 */
export function formatBytes(bytes: number): string {
  const value = Number.isFinite(bytes) && bytes > 0 ? bytes : 0;
  const kb = value === 0 ? 0 : Math.max(1, Math.round(value / 1024));
  return kb < 1024 ? `${whole.format(kb)} kB` : formatMb(value / 1048576);
}

/** Game memory: "4.096 MB (4 GB)"; the GB part only where it is a readable figure. */
export function formatRam(mb: number): string {
  const gb = mb / 1024;
  const gbText = Number.isInteger(gb) ? whole.format(gb) : oneDecimal.format(gb);
  return `${whole.format(mb)} MB (${gbText} GB)`;
}

export function formatWhole(n: number): string {
  return whole.format(n);
}

/** Percentage 0..100 of done out of total, or null when the total is unknown. */
export function percentOf(done: number, total: number | null | undefined): number | null {
  if (typeof total !== 'number' || !Number.isFinite(total) || total <= 0) return null;
  return Math.max(0, Math.min(100, (done / total) * 100));
}

/** "m:ss" for a countdown in seconds; never negative. */
export function formatCountdown(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

const longDate = new Intl.DateTimeFormat('nl-NL', { day: 'numeric', month: 'long', year: 'numeric', timeZone: 'UTC' });

/**
 * A date from a feed as a Dutch player writes it: "10 maart 2026". A text that is no
 * date the page can read is shown as it came.
 */
export function formatDate(text: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})(?:$|[T ])/.exec(text.trim());
  if (!m) return text;
  const day = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])));
  if (Number.isNaN(day.getTime()) || day.getUTCDate() !== Number(m[3])) return text;
  return longDate.format(day);
}

/** An address a picture may come from: https only, as the page policy allows. */
export function safeImage(url: string | null | undefined): string | null {
  if (typeof url !== 'string') return null;
  try {
    const u = new URL(url.trim());
    return u.protocol === 'https:' ? u.href : null;
  } catch {
    return null;
  }
}

/** The still picture of a video address, where the host gives one (YouTube). */
export function videoPoster(url: string | null | undefined): string | null {
  const safe = safeImage(url);
  if (!safe) return null;
  const u = new URL(safe);
  let id: string | null = null;
  if (u.hostname === 'youtu.be') id = u.pathname.slice(1);
  else if (/(^|\.)youtube\.com$/.test(u.hostname)) id = u.searchParams.get('v') ?? (/^\/(embed|shorts)\/([\w-]+)/.exec(u.pathname)?.[2] ?? null);
  return id && /^[\w-]{6,20}$/.test(id) ? `https://i.ytimg.com/vi/${id}/hqdefault.jpg` : null;
}
