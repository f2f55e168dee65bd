// The JavaScript side of page_port.h, linked into the core with --js-library. Every function
// runs in the worker and hands the call to Module.pagePort (site/worker.js), which talks to
// the page.
mergeInto(LibraryManager.library, {
  lumetra_port_open: function () {
    return Module.pagePort.open() ? 1 : 0;
  },
  lumetra_port_write: function (bytes, count) {
    return Module.pagePort.write(HEAPU8.slice(bytes, bytes + count));
  },
  lumetra_port_take: function (buffer, count) {
    return Module.pagePort.take(HEAPU8.subarray(buffer, buffer + count));
  },
  lumetra_port_wait: function (milliseconds) {
    Module.pagePort.wait(milliseconds);
  },
  lumetra_port_close: function () {
    Module.pagePort.close();
  },
  lumetra_page_status: function (text) {
    Module.pagePort.report({ kind: 'status', text: UTF8ToString(text) });
  },
  lumetra_page_progress_max: function (max) {
    Module.pagePort.report({ kind: 'progress-max', value: max });
  },
  lumetra_page_progress_position: function (position) {
    Module.pagePort.report({ kind: 'progress-position', value: position });
  },
  lumetra_page_message: function (text, caption, cause, englishText, englishCaption,
                                  englishCause, error) {
    Module.pagePort.message({ local: UTF8ToString(text), english: UTF8ToString(englishText) },
                            { local: UTF8ToString(caption), english: UTF8ToString(englishCaption) },
                            { local: UTF8ToString(cause), english: UTF8ToString(englishCause) },
                            error !== 0);
  },
  lumetra_page_link_opened: function () {
    Module.pagePort.report({ kind: 'link-opened' });
  },
  lumetra_page_phase: function (phase, attempt) {
    Module.pagePort.report({ kind: 'phase', phase, attempt });
  },
});
