// Types of fake-bridge.js for the unit tests that load the bridge script with it.
export interface FakeReply {
  ok?: unknown;
  err?: string;
  kind?: string;
  service?: string;
  area?: string;
  reason?: string;
  hold?: boolean;
  delay?: number;
  events?: [string, unknown][];
}
export interface FakeCall {
  cmd: string;
  args: Record<string, unknown> | null;
  bytes?: number[];
  at: number;
}
export interface FakeChannel {
  calls: FakeCall[];
  set(cmd: string, reply: FakeReply | FakeReply[]): void;
  emit(event: string, payload?: unknown): void;
  heldCount(cmd: string): number;
  release(cmd: string, reply: FakeReply): void;
}
export function bridgeScript(): string;
export function addBridge(page: unknown, replies?: Record<string, FakeReply | FakeReply[]> | null): Promise<void>;
export function installFakeChannel(scenario: { replies: Record<string, FakeReply | FakeReply[]> }): void;
