/**
 * The lowest level of the page bridge: the only place where the page touches the host.
 *
 * Page to host. Every call is one JSON text posted to the host's script message handler:
 *
 *     window.webkit.messageHandlers.wendrel.postMessage(JSON.stringify(message))
 *
 * where `message` is one of
 *
 *     { "id": 7, "cmd": "get_engine_status", "key": "<invoke key>", "payload": { ... } }
 *     { "id": 8, "cmd": "some_command", "key": "<invoke key>", "bytes": "<base64>" }
 *
 * `id` is a positive integer, unique among the calls of this page; `cmd` the command name
 * (the program's own commands, or "plugin:<service>|<command>"); `key` the invoke key of this
 * run; `payload` any JSON value (an object whose members are the arguments), or `bytes` when
 * the page sent raw data instead (a Uint8Array or ArrayBuffer, written in base64).
 *
 * The invoke key. Before any script of the page runs, the host defines it for the top frame:
 *
 *     window.__WENDREL_INVOKE_KEY__ = "<20 characters>"
 *
 * It is fresh at every run and never stored. A call without the right key is refused.
 *
 * Host to page. Before any script of the page runs, the host also defines a fixed function for
 * the top frame, `window.__WENDREL_ANSWER__`, which no script can replace. Each answer is a
 * script that calls it with one JSON array and does nothing else, a shape that the web engine
 * reads as data rather than compiling it:
 *
 *     __WENDREL_ANSWER__(["resolve", id, ok, value])
 *     __WENDREL_ANSWER__(["callback", callbackId, message])
 *
 * It hands them on to this global, which this module creates when it is first imported:
 *
 *     window.__WENDREL_BRIDGE__.resolve(id, ok, value)
 *         Answers call `id` exactly once. ok true: the call resolves with `value` (any JSON
 *         value). ok false: the call is rejected with `value`, the error text (a string).
 *     window.__WENDREL_BRIDGE__.callback(callbackId, message)
 *         Delivers `message` (any JSON value) to the callback registered under `callbackId`:
 *         an event to a listener (message { "event": name, "id": eventId, "payload": value }),
 *         or one message of a channel. An unknown callback id is ignored.
 *
 * Callback ids travel inside a call's payload: `plugin:event|listen` carries
 * { "event": name, "handler": callbackId } and answers the event id that `plugin:event|unlisten`
 * takes back as { "event": name, "eventId": id }; a channel is written as the string
 * "__CHANNEL__:<callbackId>" wherever it appears among the arguments.
 *
 * A test host replaces the host by defining `window.webkit.messageHandlers.wendrel` (and the
 * key, if it checks one) before the page loads, and answering through the global above.
 */

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

export const MESSAGE_HANDLER_NAME = 'wendrel';
export const CHANNEL_PREFIX = '__CHANNEL__:';
export const BRIDGE_UNAVAILABLE = 'A ponte com o Wendrel não está disponível.';

export interface CallMessage {
  id: number;
  cmd: string;
  key: string;
  payload?: unknown;
  bytes?: string;
}

export interface BridgeGlobal {
  resolve(id: number, ok: boolean, value: unknown): void;
  callback(callbackId: number, message: unknown): void;
}

interface PendingCall {
  resolve(value: unknown): void;
  reject(reason: unknown): void;
}

interface HostWindow {
  webkit?: { messageHandlers?: Record<string, { postMessage(text: string): void } | undefined> };
  __WENDREL_INVOKE_KEY__?: string;
  __WENDREL_BRIDGE__?: BridgeGlobal;
}

const host = globalThis as unknown as HostWindow;
const pendingCalls = new Map<number, PendingCall>();
const callbacks = new Map<number, (message: unknown) => void>();
let lastCallId = 0;
let lastCallbackId = 0;

function installGlobal(): BridgeGlobal {
  const existing = host.__WENDREL_BRIDGE__;
  if (existing) return existing;
  const bridge: BridgeGlobal = {
    resolve(id, ok, value) {
      const call = pendingCalls.get(id);
      if (!call) return;
      pendingCalls.delete(id);
      if (ok) call.resolve(value);
      else call.reject(value);
    },
    callback(callbackId, message) {
      callbacks.get(callbackId)?.(message);
    },
  };
  Object.defineProperty(host, '__WENDREL_BRIDGE__', { value: bridge, configurable: true });
  return bridge;
}

installGlobal();

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary);
}

/** Posts one call and settles with the host's answer. */
export function postCall(cmd: string, args: unknown): Promise<unknown> {
  const handler = host.webkit?.messageHandlers?.[MESSAGE_HANDLER_NAME];
  if (!handler) return Promise.reject(BRIDGE_UNAVAILABLE);
  const message: CallMessage = { id: ++lastCallId, cmd, key: host.__WENDREL_INVOKE_KEY__ ?? '' };
  if (args instanceof ArrayBuffer) message.bytes = toBase64(new Uint8Array(args));
  else if (args instanceof Uint8Array) message.bytes = toBase64(args);
  else message.payload = args;
  let text: string;
  try {
    text = JSON.stringify(message);
  } catch (error) {
    return Promise.reject(String(error));
  }
  return new Promise((resolve, reject) => {
    pendingCalls.set(message.id, { resolve, reject });
    try {
      handler.postMessage(text);
    } catch (error) {
      pendingCalls.delete(message.id);
      reject(String(error));
    }
  });
}

/** Registers a function that the host can reach by the returned callback id. */
export function registerCallback(handler: (message: unknown) => void): number {
  const id = ++lastCallbackId;
  callbacks.set(id, handler);
  return id;
}

export function unregisterCallback(id: number): void {
  callbacks.delete(id);
}
