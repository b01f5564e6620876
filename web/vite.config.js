import { defineConfig } from 'vite';

// The page is embedded into the program; its files are served from the
// program's own origin, so the build uses relative asset paths.
export default defineConfig({
  base: '/',
  clearScreen: false,
  server: { port: 1420, strictPort: true },
  build: {
    target: 'es2022',
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2048,
    modulePreload: false,
  },
});
