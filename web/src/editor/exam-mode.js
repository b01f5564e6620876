import { invoke } from '../framework.js';

// Switches the host's examination mode (keyboard filter and forbidden-application
// monitor). Never waited for: the screen works the same when the host refuses.
export function switchExamMode(enabled) {
  try {
    invoke('set_exam_mode', { enabled: !!enabled }).catch(() => {});
  } catch {
    // no bridge: nothing to switch
  }
}
