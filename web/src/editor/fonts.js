// The Roboto faces delivered with the page; the build emits them as assets.
import regularUrl from '../fonts/Roboto-Regular.ttf?url';
import boldUrl from '../fonts/Roboto-Bold.ttf?url';
import italicUrl from '../fonts/Roboto-Italic.ttf?url';

export const ROBOTO_FACES = [
  { file: 'Roboto-Regular.ttf', style: 'normal', url: regularUrl },
  { file: 'Roboto-Bold.ttf', style: 'bold', url: boldUrl },
  { file: 'Roboto-Italic.ttf', style: 'italic', url: italicUrl },
];

export const ROBOTO_REGULAR_URL = regularUrl;
