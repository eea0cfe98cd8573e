// Starts marlun-lsp for marlun scripts: diagnostics, navigation, completion and formatting come
// from the language server.
const vscode = require("vscode");
const { LanguageClient, TransportKind } = require("vscode-languageclient/node");

let client;

function activate(context) {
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
