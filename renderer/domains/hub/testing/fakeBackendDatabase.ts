/**
 * A stand-in for the backend database's HTTP client in unit tests: the
 * module mock of "convex/browser" routes every query and mutation, by
 * function name, to the test's handler and records the bearer token each
 * call carried.
 */

import { getFunctionName, type FunctionReference } from 'convex/server';

export interface DatabaseCall {
  kind: 'query' | 'mutation';
  name: string;
  args: Record<string, unknown>;
  token: string | null;
}

type Handler = (call: DatabaseCall) => unknown;
type Answer = ((args: Record<string, unknown>) => unknown) | object | string | number | boolean | null;

export const fakeDatabase = {
  calls: [] as DatabaseCall[],
  token: null as string | null,
  handler: (() => {
    throw new Error('no database handler');
  }) as Handler,
  reset(handler?: Handler): void {
    this.calls = [];
    this.token = null;
    this.handler =
      handler ??
      (() => {
        throw new Error('no database handler');
      });
  },
  /** A handler that answers by function name; unknown names fail as the service would. */
  answering(answers: Record<string, Answer>): void {
    this.handler = (call) => {
      if (!(call.name in answers)) throw new Error(`Could not find public function for '${call.name}'`);
      const answer = answers[call.name];
      return typeof answer === 'function' ? (answer as (args: Record<string, unknown>) => unknown)(call.args) : answer;
    };
  },
  unreachable(): void {
    this.handler = () => {
      throw new TypeError('fetch failed');
    };
  },
};

/** What the "convex/browser" mock exports. */
export class FakeConvexHttpClient {
  setAuth(token: string): void {
    fakeDatabase.token = token;
  }

  clearAuth(): void {
    fakeDatabase.token = null;
  }

  query(reference: FunctionReference<'query'>, args: Record<string, unknown> = {}): Promise<unknown> {
    return this.call('query', reference, args);
  }

  mutation(reference: FunctionReference<'mutation'>, args: Record<string, unknown> = {}): Promise<unknown> {
    return this.call('mutation', reference, args);
  }

  private async call(kind: DatabaseCall['kind'], reference: FunctionReference<'query' | 'mutation'>, args: Record<string, unknown>): Promise<unknown> {
    const call: DatabaseCall = { kind, name: getFunctionName(reference), args: JSON.parse(JSON.stringify(args)), token: fakeDatabase.token };
    fakeDatabase.calls.push(call);
    return structuredClone(fakeDatabase.handler(call));
  }
}
