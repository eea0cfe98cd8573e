// The console functions the interpreter calls (web/glue.cpp), passed on to the host that loaded
// the module: Module.hostWrite(bytes), Module.hostRead(buffer), Module.hostSleep(milliseconds).
// The byte arrays are views of the module's memory, valid only during the call.
mergeInto(LibraryManager.library, {
  marlun_host_write: function (data, size) {
    return Module['hostWrite'](HEAPU8.subarray(data, data + size)) ? 1 : 0;
  },
  marlun_host_read: function (data, size) {
    return Module['hostRead'](HEAPU8.subarray(data, data + size));
  },
  marlun_host_sleep: function (milliseconds) {
    return Module['hostSleep'](milliseconds) ? 1 : 0;
  },
});
