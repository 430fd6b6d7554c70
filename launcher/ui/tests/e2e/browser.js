// The browser of the page suites (the launcher's and the setup's, which
// imports this file with the fake bridge): which build, and how it starts.
// Debian's headless build of Chromium (package chromium-headless-shell): the
// same engine as its browser without the browser's windows and pages around
// the tab, which a suite's every fresh context would also pay for.
// CHROMIUM_PATH names another build.
const CHROMIUM = process.env.CHROMIUM_PATH ?? '/usr/bin/chromium-headless-shell';

/** Starts the browser a page suite runs in, through the suite's own Playwright `chromium`. */
export function launchBrowser(chromium) {
  return chromium.launch({
    executablePath: CHROMIUM,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      // A test's fresh context starts one renderer, for its page: not also the
      // spare one the browser keeps ready (which no other context can use), nor
      // the address bar's two pop-up pages that the full browser builds for
      // each window even without a screen (a third of a suite's processor time
      // there). Chromium keeps only the last --disable-features it is given, so
      // this list stands in place of Playwright's own: the suites pass without
      // Playwright's, and with its names added a suite took about half again
      // as much processor time.
      '--disable-features=SpareRendererForSitePerProcess,WebUIOmniboxPopup,WebUIOmniboxAimPopup',
    ],
  });
}
