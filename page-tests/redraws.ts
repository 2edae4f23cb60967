// What the page draws again, seen from outside: React reports each commit to a developer-tools
// hook when one is present before it loads. At every commit this one walks the committed tree
// and names the elements whose properties object is new, that is, whose component ran again;
// an element of a component that was skipped keeps its object. Also a stand-in for the
// document's visibility, which a headless browser cannot change on demand.
import type { Page } from 'playwright-core';

function installWatch() {
  interface Fiber {
    tag: number;
    stateNode: unknown;
    memoizedProps: unknown;
    child: Fiber | null;
    sibling: Fiber | null;
  }
  const HOST_ELEMENT_TAGS = new Set([5, 26, 27]);
  const seen = new WeakMap<Element, unknown>();
  const commits: string[][] = [];
  const name = (element: Element) =>
    [element.tagName.toLowerCase(), ...element.classList].join('.') +
    (element.getAttribute('aria-label') ? `[${element.getAttribute('aria-label')}]` : '');
  const scope = window as unknown as Record<string, unknown>;
  scope.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    isDisabled: false,
    renderers: new Map(),
    inject: () => 1,
    checkDCE: () => undefined,
    onScheduleFiberRoot: () => undefined,
    onCommitFiberUnmount: () => undefined,
    onPostCommitFiberRoot: () => undefined,
    onCommitFiberRoot(_: number, root: { current: Fiber }) {
      const redrawn: string[] = [];
      const stack: Fiber[] = [root.current];
      while (stack.length > 0) {
        const fiber = stack.pop()!;
        if (HOST_ELEMENT_TAGS.has(fiber.tag) && fiber.stateNode instanceof Element) {
          if (seen.get(fiber.stateNode) !== fiber.memoizedProps) redrawn.push(name(fiber.stateNode));
          seen.set(fiber.stateNode, fiber.memoizedProps);
        }
        if (fiber.sibling) stack.push(fiber.sibling);
        if (fiber.child) stack.push(fiber.child);
      }
      commits.push(redrawn);
    },
  };
  scope.__redraws = commits;
  let visibility: DocumentVisibilityState = 'visible';
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => visibility });
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => visibility === 'hidden' });
  scope.__setVisibility = (next: DocumentVisibilityState) => {
    visibility = next;
    document.dispatchEvent(new Event('visibilitychange'));
  };
}

export function watchRedraws(page: Page): Promise<void> {
  return page.addInitScript(installWatch);
}

// The elements drawn again at each commit since the last call.
export function redraws(page: Page): Promise<string[][]> {
  return page.evaluate(() => (window as unknown as { __redraws: string[][] }).__redraws.splice(0));
}

export function setVisibility(page: Page, visibility: 'visible' | 'hidden'): Promise<void> {
  return page.evaluate(
    (next) => (window as unknown as { __setVisibility(state: string): void }).__setVisibility(next),
    visibility,
  );
}
