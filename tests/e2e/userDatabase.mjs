// The backend database as the browser tests meet it: the address the page is built with, and a
// stand-in for its user functions, answered in the page with playwright's `context.route`.
export const DATABASE = 'https://db.tavro.app';

// Answers every call with success and notes each in `calls` as { url, body, authorization }.
export async function fakeUserDatabase(context, calls) {
  const cors = {
    'Access-Control-Allow-Origin': '*',
    'Access-Control-Allow-Headers': 'Content-Type, Authorization, Convex-Client',
    'Access-Control-Allow-Methods': 'POST, OPTIONS',
  };
  await context.route(`${DATABASE}/**`, async (route) => {
    const request = route.request();
    if (request.method() === 'OPTIONS') return route.fulfill({ status: 204, headers: cors });
    calls.push({ url: request.url(), body: request.postDataJSON(), authorization: request.headers().authorization ?? null });
    await route.fulfill({ status: 200, headers: cors, contentType: 'application/json', body: JSON.stringify({ status: 'success', value: null, logLines: [] }) });
  });
}
