// SPDX-License-Identifier: MIT
// The dialog glue comes first, so alert and confirm are replaced before any screen runs.
import '@/lib/native-dialogs';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { MotionConfig } from 'motion/react';
import App from '@/App';
import { watchMotion } from '@/lib/motion-gate';
import '@/index.css';
import 'virtual:emoji-faces.css';

watchMotion();

// Those who asked their system for less motion get the lens without its zoom.
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <MotionConfig reducedMotion="user">
      <App />
    </MotionConfig>
  </StrictMode>,
);
