import path from 'node:path';
import { defineConfig } from 'vitest/config';

// Browser tests of the built page; one browser per file, a few files at a time.
export default defineConfig({
  cacheDir: path.resolve(__dirname, '..', 'node_modules', '.vite-page-tests'),
  test: {
    root: __dirname,
    include: ['**/*.test.ts'],
    environment: 'node',
    // A safety limit only: a scene shot at every window size took over a minute on two busy cores.
    testTimeout: 180000,
    hookTimeout: 180000,
    fileParallelism: true,
    maxWorkers: 3,
    minWorkers: 1,
  },
});
