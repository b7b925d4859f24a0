import { defineConfig } from 'vite';

// Tests see one clock and one language, whatever the machine runs with.
process.env.TZ = 'Europe/Sofia';
process.env.LANG = 'C.UTF-8';

// The built files are compiled into the program and served by its app: scheme.
export default defineConfig({
  base: '/',
  build: {
    target: 'es2022',
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
  },
  server: { host: '127.0.0.1', port: 5173, strictPort: true },
  test: {
    environment: 'happy-dom',
    include: ['tests/**/*.test.js'],
    // A case that loads page modules through the transformer on first use can
    // take seconds on a busy machine; this only bounds a hang.
    testTimeout: 30000,
    fakeTimers: {
      toFake: [
        'setTimeout', 'clearTimeout', 'setInterval', 'clearInterval',
        'setImmediate', 'clearImmediate', 'Date',
        'requestAnimationFrame', 'cancelAnimationFrame',
      ],
    },
  },
});
