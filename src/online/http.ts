// The page's HTTP client: on the desktop every request goes through the back
// end's https_request (the page itself may connect only to the bridge); in
// browser mode through the browser's fetch. And the one cleaning of any text
// an outside server sends before the page shows or stores it.
import { invokeCommand, isDesktop } from "../core/bridge";

export type HttpMethod = "GET" | "POST";

export interface HttpAnswer {
  status: number;
  body: string;
}

export interface HttpClient {
  request(method: HttpMethod, url: string, headers: Record<string, string>): Promise<HttpAnswer>;
}

export const httpClient: HttpClient = {
  async request(method, url, headers) {
    if (isDesktop) return invokeCommand<HttpAnswer>("https_request", { method, url, headers });
    const res = await fetch(url, { method, headers });
    return { status: res.status, body: await res.text() };
  },
};

const serverTextLimit = 300;

/** Tags removed, control characters as spaces, white space collapsed, trimmed, at most 300 characters. */
export function sanitizeServerText(x: unknown): string {
  if (x === null || x === undefined) return "";
  return String(x)
    .replace(/<[^>]*>/g, "")
    // eslint-disable-next-line no-control-regex
    .replace(/[\u0000-\u001f\u007f]/g, " ")
    .replace(/\s+/g, " ")
    .trim()
    .slice(0, serverTextLimit);
}

/** Form-encodes query values (every value percent-encoded) onto `base`. */
export function withQuery(base: string, params: ReadonlyArray<[string, string]>): string {
  const q = params.map(([k, v]) => `${encodeURIComponent(k)}=${encodeURIComponent(v)}`).join("&");
  return q ? `${base}?${q}` : base;
}
