// SPDX-License-Identifier: MIT
// The dialog glue comes first, so alert and confirm are replaced before any screen runs.
import '@/lib/native-dialogs';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import App from '@/App';
import '@/index.css';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
