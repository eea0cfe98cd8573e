// Starts marlun-lsp for marlun scripts: diagnostics, navigation, completion and formatting come
// from the language server. Debugging runs marlun-dap, the debug adapter, for the "marlun" type.
const vscode = require("vscode");
const { LanguageClient, TransportKind } = require("vscode-languageclient/node");

let client;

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
    const command =
      vscode.workspace.getConfiguration("marlun").get("debugger.path") || "marlun-dap";
    return new vscode.DebugAdapterExecutable(command, ["--stdio"]);
  },
};

function activate(context) {
  context.subscriptions.push(
    vscode.debug.registerDebugConfigurationProvider("marlun", configurations),
    vscode.debug.registerDebugAdapterDescriptorFactory("marlun", adapters)
  );
  const command = vscode.workspace.getConfiguration("marlun").get("server.path") || "marlun-lsp";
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
