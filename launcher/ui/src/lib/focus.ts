// Keeps the keyboard focus on the page when the control that held it goes away
// (a confirmation closes, a button is replaced by a result): the focus moves to
// the nearest part of the page that is still there, never to the page body.

import { tick } from 'svelte';

const FOCUSABLE =
  'button:not([disabled]), a[href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/** Where the focus should go once `lost` has left the page: the first control of the
 * nearest surviving ancestor within `root`, else that ancestor's heading, else `root`. */
export function focusHome(ancestors: HTMLElement[], root: HTMLElement): HTMLElement {
  for (const home of ancestors) {
    if (!home.isConnected || !root.contains(home)) continue;
    const control = home.querySelector<HTMLElement>(FOCUSABLE);
    if (control) return control;
    const heading = home.querySelector<HTMLElement>('h1, h2, h3');
    if (heading) {
      if (!heading.hasAttribute('tabindex')) heading.setAttribute('tabindex', '-1');
      return heading;
    }
  }
  return root;
}

/** Watches `root`; returns the function that stops watching. */
export function keepFocus(root: HTMLElement): () => void {
  const onfocusout = (e: FocusEvent) => {
    if (e.relatedTarget) return;
    const lost = e.target as HTMLElement;
    const ancestors: HTMLElement[] = [];
    for (let el = lost.parentElement; el && el !== root; el = el.parentElement) ancestors.push(el);
    // The page redraws in a microtask; look once it has.
    setTimeout(() => {
      if (lost.isConnected) return; // the window lost the focus, or the control was only disabled
      const now = document.activeElement;
      if (now && now !== document.body) return;
      focusHome(ancestors, root).focus();
    }, 0);
  };
  root.addEventListener('focusout', onfocusout);
  return () => root.removeEventListener('focusout', onfocusout);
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
