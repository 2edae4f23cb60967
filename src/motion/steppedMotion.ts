// Where the window paints in software (data-renderer="software" on the root, set by the window
// before the page loads), every frame the web engine draws costs it several milliseconds, however
// few pixels change, and a running CSS animation keeps it drawing sixty frames a second. There the
// endless animations are not CSS animations: ten times a second this driver gives each animated
// element the value its animation would have at that moment, through a custom property that the
// style sheet reads in that mode alone. The periods, amplitudes and curves are the style sheet's.

const STEP_MS = 100;

// A CSS cubic-bezier easing: the curve's y where its x is the given progress.
export function cubicBezier(x1: number, y1: number, x2: number, y2: number) {
  const at = (t: number, a: number, b: number) =>
    3 * (1 - t) * (1 - t) * t * a + 3 * (1 - t) * t * t * b + t * t * t;
  return (progress: number) => {
    if (progress <= 0 || progress >= 1) return Math.min(Math.max(progress, 0), 1);
    let low = 0;
    let high = 1;
    for (let i = 0; i < 40; i++) {
      const middle = (low + high) / 2;
      if (at(middle, x1, x2) < progress) low = middle;
      else high = middle;
    }
    return at((low + high) / 2, y1, y2);
  };
}

const ease = cubicBezier(0.25, 0.1, 0.25, 1);
const easeInOut = cubicBezier(0.42, 0, 0.58, 1);

// The pulse's keyframes: opacity 1, 0.45 at the middle, 1, each half eased in and out.
export function pulseOpacity(progress: number) {
  const half = progress < 0.5 ? progress * 2 : (progress - 0.5) * 2;
  const eased = easeInOut(half);
  return progress < 0.5 ? 1 - 0.55 * eased : 0.45 + 0.55 * eased;
}

// A translation along the x axis from one percentage to another, along an easing.
function slide(from: number, to: number, easing: (progress: number) => number) {
  return (progress: number) => `${from + (to - from) * easing(progress)}%`;
}

interface Motion {
  selector: string;
  periodMs: number;
  value: (progress: number) => string;
}

const motions: Motion[] = [
  {
    selector: '.status-pill.live .dot, .live-dot.on, .dock-dot.live',
    periodMs: 1600,
    value: (progress) => String(pulseOpacity(progress)),
  },
  { selector: '.reconnect-dot', periodMs: 1200, value: (progress) => String(pulseOpacity(progress)) },
  // The placeholders' band is their ::after, which takes the value from its element.
  { selector: '.skeleton', periodMs: 1400, value: slide(-100, 100, ease) },
  { selector: '.update-progress-bar.indeterminate', periodMs: 1200, value: slide(-100, 260, easeInOut) },
];

export function paintsInSoftware() {
  return document.documentElement.dataset.renderer === 'software';
}

function step() {
  const now = performance.now();
  for (const motion of motions) {
    const value = motion.value((now % motion.periodMs) / motion.periodMs);
    for (const element of document.querySelectorAll<HTMLElement>(motion.selector)) {
      element.style.setProperty('--motion', value);
    }
  }
}

// Back to the style sheet's rest values, where the CSS animations end with reduced motion.
function rest() {
  for (const element of document.querySelectorAll<HTMLElement>('[style*="--motion"]')) {
    element.style.removeProperty('--motion');
  }
}

// Other changes that come at their own pace (the level meters, at each reading) would each be
// drawn in a frame of their own between two steps; they wait for the next step instead and are
// drawn in its frame. Before the motion is stepped, and where it is not, they are made at once.
const atNextStep = new Set<() => void>();
let stepping = false;

export function onNextStep(change: () => void) {
  if (stepping) atNextStep.add(change);
  else change();
}

// Steps the endless animations while the page is shown, unless reduced motion is asked for. A
// hidden page draws nothing, so it is not woken to step: what waits for the next step is made
// when the page is shown again, together with the motion's values of that moment.
export function startSteppedMotion() {
  const reducedMotion = window.matchMedia('(prefers-reduced-motion: reduce)');
  stepping = true;
  let timer: ReturnType<typeof setInterval> | undefined;
  const tick = () => {
    const changes = [...atNextStep];
    atNextStep.clear();
    for (const change of changes) change();
    if (reducedMotion.matches) rest();
    else step();
  };
  const followVisibility = () => {
    if (document.hidden) {
      clearInterval(timer);
      timer = undefined;
    } else if (timer === undefined) {
      tick();
      timer = setInterval(tick, STEP_MS);
    }
  };
  document.addEventListener('visibilitychange', followVisibility);
  followVisibility();
}

// Painted this way, a logo that finishes loading after the page's first paint is painted again
// within its own box only, which cuts the glow of its drop shadow to a rectangle. Once it has
// loaded, the style sheet gives it a shadow a hundredth of a pixel softer, which the engine paints
// again whole and which looks the same.
export function repaintGlowsOnLoad() {
  const loaded = (event: Event) => {
    if (event.target instanceof HTMLImageElement && event.target.matches('.hero-logo')) {
      document.documentElement.dataset.loaded = 'true';
      document.removeEventListener('load', loaded, true);
    }
  };
  // An image's load event reaches the document in its capturing phase only.
  document.addEventListener('load', loaded, true);
}
