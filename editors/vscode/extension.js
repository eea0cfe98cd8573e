// Starts marlun-lsp for marlun scripts: diagnostics, navigation, completion and formatting come
// from the language server. Debugging runs marlun-dap, the debug adapter, for the "marlun" type.
const fs = require("fs");
const path = require("path");
const vscode = require("vscode");
const { LanguageClient, TransportKind } = require("vscode-languageclient/node");

let client;
let extensionPath = "";

// The program to start: the one the setting names; else one packed with the extension (the
// Windows package puts marlun-lsp.exe and marlun-dap.exe in its bin folder); else the name, looked
// up on the PATH.
function toolCommand(setting, name) {
  const configured = vscode.workspace.getConfiguration("marlun").get(setting);
  if (configured && configured !== name) {
    return configured;
  }
  const packed = path.join(extensionPath, "bin", process.platform === "win32" ? name + ".exe" : name);
  return fs.existsSync(packed) ? packed : name;
}

// F5 without a launch.json, or a configuration without a program: the script in the editor.
const configurations = {
  resolveDebugConfiguration(folder, config) {
    if (!config.type && !config.request && !config.name) {
      const editor = vscode.window.activeTextEditor;
      if (editor && editor.document.languageId === "marlun") {
        config.type = "marlun";
        config.name = "Run the current script";
        config.request = "launch";
        config.program = "${file}";
      }
    }
    if (!config.program) {
      return vscode.window
        .showInformationMessage("There is no marlun script to debug.")
        .then(() => undefined);
    }
    return config;
  },
};

const adapters = {
  createDebugAdapterDescriptor() {
    const command = toolCommand("debugger.path", "marlun-dap");
    return new vscode.DebugAdapterExecutable(command, ["--stdio"]);
  },
};

function activate(context) {
  extensionPath = context.extensionPath;
  context.subscriptions.push(
    vscode.debug.registerDebugConfigurationProvider("marlun", configurations),
    vscode.debug.registerDebugAdapterDescriptorFactory("marlun", adapters)
  );
  const command = toolCommand("server.path", "marlun-lsp");
  client = new LanguageClient(
    "marlun-lsp",
    "marlun language server",
    { command, transport: TransportKind.stdio },
    { documentSelector: [{ language: "marlun" }] }
  );
  context.subscriptions.push(client);
  return client.start();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
