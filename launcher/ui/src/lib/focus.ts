// Keeps the keyboard focus on the page when the control that held it goes away
// (a confirmation closes, a button is replaced by a result): the focus moves to
// the nearest part of the page that is still there, never to the page body.

import { tick } from 'svelte';

const FOCUSABLE =
  'button:not([disabled]), a[href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/** Where the focus should go once `lost` has left the page: the first control of the
 * nearest surviving ancestor within `root`, else that ancestor itself where it is a region
 * that keeps the focus (`data-focus-home`, as a bar whose button gives way to its
 * progress), else that ancestor's heading, else `root`. */
export function focusHome(ancestors: HTMLElement[], root: HTMLElement): HTMLElement {
  for (const home of ancestors) {
    if (!home.isConnected || !root.contains(home)) continue;
    const control = home.querySelector<HTMLElement>(FOCUSABLE);
    if (control) return control;
    if (home.hasAttribute('data-focus-home')) return home;
    const heading = home.querySelector<HTMLElement>('h1, h2, h3');
    if (heading) {
      if (!heading.hasAttribute('tabindex')) heading.setAttribute('tabindex', '-1');
      return heading;
    }
  }
  return root;
}

function ancestorsOf(el: HTMLElement, root: HTMLElement): HTMLElement[] {
  const ancestors: HTMLElement[] = [];
  for (let up = el.parentElement; up && up !== root; up = up.parentElement) ancestors.push(up);
  return ancestors;
}

function nothingFocused(): boolean {
  const now = document.activeElement;
  return !now || now === document.body;
}

/** Watches `root`; returns the function that stops watching. */
export function keepFocus(root: HTMLElement): () => void {
  // The control that has the focus and where it sits, noted when it gets it: a control
  // taken out of the page does not always say it lost the focus.
  let held: { el: HTMLElement; ancestors: HTMLElement[] } | null = null;
  const onfocusin = (e: FocusEvent) => {
    const el = e.target as HTMLElement;
    held = el === root ? null : { el, ancestors: ancestorsOf(el, root) };
  };
  const rehome = () => {
    if (!held || held.el.isConnected || !nothingFocused()) return;
    const { ancestors } = held;
    held = null;
    focusHome(ancestors, root).focus();
  };
  const onfocusout = (e: FocusEvent) => {
    if (e.relatedTarget) return;
    const lost = e.target as HTMLElement;
    const ancestors = ancestorsOf(lost, root);
    // The page redraws in a microtask; look once it has.
    setTimeout(() => {
      if (lost.isConnected) return; // the window lost the focus, or the control was only disabled
      if (!nothingFocused()) return;
      focusHome(ancestors, root).focus();
    }, 0);
  };
  const removals = new MutationObserver(rehome);
  removals.observe(root, { childList: true, subtree: true });
  root.addEventListener('focusin', onfocusin);
  root.addEventListener('focusout', onfocusout);
  return () => {
    removals.disconnect();
    root.removeEventListener('focusin', onfocusin);
    root.removeEventListener('focusout', onfocusout);
  };
}

/** Moves the focus to the first match of `selector` once the page shows it (a page just
 * chosen draws a moment later), unless the player has put the focus somewhere first. */
export function focusWhenShown(selector: string, limitMs = 5000): void {
  const until = Date.now() + limitMs;
  const before = document.activeElement;
  const look = () => {
    // The player chose another control meanwhile (the page itself, which the focus may
    // fall back on while the new page draws, is no choice).
    const now = document.activeElement;
    if (now && now !== before && now instanceof HTMLElement && now.matches(FOCUSABLE)) return;
    const target = document.querySelector<HTMLElement>(selector);
    if (target) target.focus();
    else if (Date.now() < until) requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
}

const FOCUS_KEY = 'tm.focus';

/** What the focused control of the page is (its kind, its name, the page it is on), so the
 * same page loaded again can find it; null for what is no control. */
function describe(el: HTMLElement): string | null {
  const label = el.getAttribute('aria-label') || el.textContent?.trim() || '';
  return label && el.matches(FOCUSABLE) ? JSON.stringify([el.tagName, label, location.hash]) : null;
}

/**
 * Keeps the focus through a reload of the page: the control that had it is noted as the
 * focus moves, and once the page is loaded again on the same page the focus goes back to
 * it as soon as it is drawn, unless the player has put it elsewhere first. Returns the
 * function that stops.
 */
export function keepFocusThroughReload(): () => void {
  const store = globalThis.sessionStorage;
  if (!store) return () => {};
  const kept = store.getItem(FOCUS_KEY);
  const onfocusin = (e: FocusEvent) => {
    const seen = describe(e.target as HTMLElement);
    if (seen) store.setItem(FOCUS_KEY, seen);
  };
  document.addEventListener('focusin', onfocusin);
  if (kept) {
    const until = Date.now() + 5000;
    const look = () => {
      if (!nothingFocused()) return;
      const found = [...document.querySelectorAll<HTMLElement>(FOCUSABLE)].find((el) => describe(el) === kept);
      if (found) found.focus();
      else if (Date.now() < until) requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  }
  return () => document.removeEventListener('focusin', onfocusin);
}
/** Once the page has drawn what just changed, moves the focus to the first match of
 * `selector` within `root` (a confirmation's "Nee", the button that asked it). */
export async function focusAfterUpdate(selector: string, root: ParentNode = document): Promise<void> {
  await tick();
  root.querySelector<HTMLElement>(selector)?.focus();
}

/** Once the page has drawn a removal, moves the focus to the control that took the removed
 * one's place: match `index` of `selector` (the last when fewer are left), else `#fallbackId`. */
export async function focusInPlaceAfterUpdate(selector: string, index: number, fallbackId: string): Promise<void> {
  await tick();
  const left = document.querySelectorAll<HTMLElement>(selector);
  (left[Math.min(index, left.length - 1)] ?? document.getElementById(fallbackId))?.focus();
}

// What Tab stops at: the controls, and the summary of a "Details".
const TABBABLE = `${FOCUSABLE}, details > summary`;

/** The stops of Tab within `root`, in order: drawn, in the order, not made inert; of a group
 * of radio buttons only the chosen one. */
function tabStops(root: ParentNode): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(TABBABLE)].filter((el) => {
    if (el.tabIndex < 0 || el.getClientRects().length === 0 || el.closest('[inert]')) return false;
    if (!(el instanceof HTMLInputElement) || el.type !== 'radio' || el.checked || !el.name) return true;
    return !root.querySelector(`input[type="radio"][name="${CSS.escape(el.name)}"]:checked`);
  });
}

/**
 * Tab on the last stop of the window goes on to its first, and Shift+Tab on the first to its
 * last (within an open modal dialog, its own): the window has nothing around the page, so
 * the focus would otherwise rest on nothing for one press.
 */
export function wrapTab(e: KeyboardEvent): void {
  if (e.key !== 'Tab' || e.ctrlKey || e.altKey || e.metaKey) return;
  const stops = tabStops(document.querySelector<HTMLElement>('dialog[open]:modal') ?? document);
  if (stops.length === 0) return;
  const at = document.activeElement;
  const next = e.shiftKey ? (at === stops[0] || at === document.body ? stops.at(-1) : null) : at === stops.at(-1) ? stops[0] : null;
  if (!next) return;
  e.preventDefault();
  next.focus();
}
