// Runs inside the program's page in the desktop tests (debug builds only). It talks to the host
// at the bridge's lowest level, beside the page's own client, and reports on the page's console
// (standard output in debug builds) in lines that start with "wendrel-probe: ".
// The tests put `window.__WENDREL_PROBE__ = { ... }` before it:
//   storeValue   a text to keep in local storage under "wendrel.probe"
//   startEngine  the image name of an application whose sound to duplicate onto every output
//   preferences  a record to store as the page's own preferences ("wendrel.prefs.v1"), as an
//                earlier run would have left them
(() => {
  const config = window.__WENDREL_PROBE__ || {};
  const FIRST_ID = 1e9;
  const marker = Math.random().toString(36).slice(2, 10);
  const pending = new Map();
  const callbacks = new Map();
  let lastId = FIRST_ID;
  const log = (text) => console.log('wendrel-probe: ' + text);

  // Posts the text that `message(id)` gives; resolves with [ok, value] of its answer.
  function post(message) {
    const id = ++lastId;
    return new Promise((resolve) => {
      pending.set(id, resolve);
      window.webkit.messageHandlers.wendrel.postMessage(message(id));
    });
  }

  function call(cmd, payload = {}, key = window.__WENDREL_INVOKE_KEY__) {
    return post((id) => JSON.stringify({ id, cmd, key, payload }));
  }

  // Texts that are no readable call still get their one answer.
  async function unreadableCalls() {
    const key = window.__WENDREL_INVOKE_KEY__;
    const cases = [
      ['lone-surrogate', (id) => JSON.stringify({ id, cmd: 'get_engine_status', key, payload: { a: '\ud800' } })],
      ['beyond-double', (id) => `{"id":${id},"cmd":"get_engine_status","key":"${key}","payload":{"a":1e400}}`],
    ];
    for (const [name, message] of cases) {
      const [ok, value] = await post(message);
      log(`call ${name} ok=${ok} value=${JSON.stringify(value)}`);
    }
  }

  // An unknown command's name comes back in its refusal: texts that the answer must carry
  // unchanged, whatever the engine makes of the script that delivers it.
  async function answerTexts() {
    const cases = [
      ['quotes', 'say "sim" or \'não\''],
      ['backslashes', 'C:\\Música\\n\\u0041\\'],
      ['line-separators', 'one\u2028two\u2029three'],
      ['portuguese', 'Saídas de áudio: duplicação às 9h, 5€ — ok?'],
      ['large', 'ação'.repeat(50000)],
    ];
    for (const [name, text] of cases) {
      const [ok, value] = await call(text);
      log(`answer ${name} ok=${ok} same=${value === `Command ${text} not found`}`);
    }
  }

  // A sub-frame of another origin, given the key, tries both ways to the host: the handler of
  // its own window, and the top frame's window. Neither call may be run or answered.
  function frameCalls() {
    return new Promise((resolve) => {
      const ids = [++lastId, ++lastId];
      let answered = 0;
      let handler = 'unreported';
      for (const id of ids) pending.set(id, () => answered++);
      window.addEventListener('message', (event) => {
        if (typeof event.data === 'string' && event.data.startsWith('frame-handler:')) {
          handler = event.data.slice('frame-handler:'.length);
        }
      });
      const text = (id) => JSON.stringify({ id, cmd: 'plugin:app|version', key: window.__WENDREL_INVOKE_KEY__, payload: {} });
      const frame = document.createElement('iframe');
      frame.style.display = 'none';
      frame.sandbox = 'allow-scripts';
      frame.srcdoc = `<script>
        const own = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.wendrel;
        if (own) own.postMessage(${JSON.stringify(text(ids[0]))});
        parent.postMessage({ __wendrelCall: ${JSON.stringify(text(ids[1]))} }, '*');
        parent.postMessage('frame-handler:' + Boolean(own), '*');
      <\/script>`;
      document.body.appendChild(frame);
      setTimeout(() => {
        log(`frame calls answered=${answered} handler=${handler}`);
        resolve();
      }, 2000);
    });
  }

  async function listen(event) {
    const handler = ++lastId;
    let count = 0;
    callbacks.set(handler, () => log(`event ${event} count=${++count} marker=${marker}`));
    const [ok, value] = await call('plugin:event|listen', { event, handler });
    log(`listening ${event} ok=${ok} id=${value}`);
  }

  async function refusals() {
    const cases = [
      ['wrong-key', 'get_engine_status', {}, 'x'.repeat(20)],
      ['refused-plugin', 'plugin:window|show', {}],
      ['refused-shortcut', 'plugin:global-shortcut|register', { shortcut: 'Ctrl+Alt+X' }],
      ['unknown', 'start_Engine', {}],
      ['version', 'plugin:app|version', {}],
    ];
    for (const [name, cmd, payload, key] of cases) {
      const [ok, value] = await call(cmd, payload, key);
      log(`call ${name} ok=${ok} value=${JSON.stringify(value)}`);
    }
  }

  function navigationStaysHome() {
    const frame = document.createElement('iframe');
    frame.style.display = 'none';
    let frameLoaded = false;
    window.addEventListener('message', (event) => {
      if (event.data === 'foreign-frame-ran') frameLoaded = true;
    });
    frame.src = 'data:text/html,<script>parent.postMessage("foreign-frame-ran","*")</script>';
    document.body.appendChild(frame);
    window.open('https://example.com/', '_blank');
    location.href = 'https://example.com/';
    setTimeout(() => {
      const root = document.getElementById("root");
      log(`navigation origin=${location.origin} foreignFrameRan=${frameLoaded} rendered=${root ? root.childElementCount : 0}`);
    }, 1500);
  }

  async function startEngine(exe) {
    const [, apps] = await call('list_apps');
    const app = (apps || []).find((candidate) => candidate.exe === exe);
    const [, devices] = await call('list_output_devices');
    if (!app) {
      log(`engine error=no application ${exe} among ${JSON.stringify(apps)}`);
      return;
    }
    const outputs = (devices || []).map((device) => ({ id: device.id }));
    const [ok, status] = await call('start_engine', { appPid: app.pid, appName: app.name, outputs });
    log(ok ? `engine running=${status.running} outputs=${status.outputs.length}` : `engine error=${status}`);
  }

  // The page's own starts and stops of the engine, seen on their way to the host, are reported
  // with their answers: "page start_engine ok=true".
  const pageEngineCalls = new Map();
  window.addEventListener('message', (event) => {
    const text = event.data && event.data.__wendrelCall;
    if (typeof text !== 'string') return;
    try {
      const { id, cmd } = JSON.parse(text);
      if (id <= FIRST_ID && (cmd === 'start_engine' || cmd === 'stop_engine')) pageEngineCalls.set(id, cmd);
    } catch {
      // Not a call of the page's client.
    }
  });

  // How the window told the page to paint, and the blur the cards and the dock get from it.
  function paintMode() {
    const card = document.querySelector('.card');
    const dock = document.querySelector('.dock');
    if (!card || !dock) return setTimeout(paintMode, 100);
    const blur = (element) => getComputedStyle(element).backdropFilter;
    log(`paint renderer=${document.documentElement.dataset.renderer || 'default'} ` +
        `backdrop=${blur(card)},${blur(dock)}`);
  }

  async function main(bridge) {
    const resolve = bridge.resolve;
    const callback = bridge.callback;
    bridge.resolve = (id, ok, value) => {
      if (pageEngineCalls.has(id)) log(`page ${pageEngineCalls.get(id)} ok=${ok}`);
      pageEngineCalls.delete(id);
      if (id <= FIRST_ID) return resolve(id, ok, value);
      pending.get(id)?.([ok, value]);
      pending.delete(id);
    };
    bridge.callback = (id, message) => {
      if (id <= FIRST_ID) return callback(id, message);
      callbacks.get(id)?.(message);
    };
    log(`loaded origin=${location.origin} key=${(window.__WENDREL_INVOKE_KEY__ || '').length} ` +
        `marker=${marker}`);
    if (config.storeValue) localStorage.setItem('wendrel.probe', config.storeValue);
    if (config.preferences) localStorage.setItem('wendrel.prefs.v1', JSON.stringify(config.preferences));
    log(`storage value=${localStorage.getItem('wendrel.probe')}`);
    paintMode();
    await listen('wendrel://toggle');
    await listen('wendrel://check-updates');
    await refusals();
    await unreadableCalls();
    await answerTexts();
    await frameCalls();
    if (config.startEngine) await startEngine(config.startEngine);
    navigationStaysHome();
  }

  // The page's client creates the bridge's global when its script runs.
  const waitForBridge = () => {
    if (window.__WENDREL_BRIDGE__) main(window.__WENDREL_BRIDGE__);
    else setTimeout(waitForBridge, 20);
  };
  waitForBridge();
})();
