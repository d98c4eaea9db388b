/*
 * Serves the visitor's chat page as one fixed HTML document with inline style and script. The
 * script signs the visitor up with a POST to entrar and keeps the returned session ID in
 * sessionStorage, so a reload in the same tab resumes the conversation. It then polls conversa
 * every two seconds, passing as DESDE the id of the last message shown, and appends only what
 * comes back. Sending posts to mensagem and polls at once; leaving posts to sair, polls once more
 * and stops. Any poll that reports ENCERRADO stops the timer, forgets the session and disables the
 * form.
 */
#include "VisitorPage.h"

namespace {

// Everything the visitor types is put on the page with textContent, never as markup.
const char* const Page = R"html(<!DOCTYPE html>
<html lang="pt-BR">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Atendimento on-line</title>
<style>
body{font-family:Verdana,Arial,sans-serif;margin:0;background:#f4f6f8;color:#222}
main{max-width:560px;margin:0 auto;padding:12px}
h1{font-size:20px}
label{display:block;margin:10px 0 4px}
input,textarea{width:100%;box-sizing:border-box;font:inherit;padding:8px}
button{font:inherit;padding:8px 14px;margin-top:8px}
#mensagens{background:#fff;border:1px solid #ccc;height:55vh;overflow-y:auto;padding:6px}
.m{margin:4px 0;padding:4px 6px;border-radius:4px}
.INTERNAUTA{background:#eef4ff}.ATENDENTE{background:#f2f2f2}
.cab{font-size:11px;color:#555}.txt{white-space:pre-wrap;overflow-wrap:anywhere}
#situacao{font-weight:bold;margin:8px 0}
#erro{color:#a00}
.oculto{display:none}
</style>
</head>
<body>
<main>
<h1>Atendimento on-line</h1>
<p id="erro" role="alert"></p>
<form id="entrada">
  <label for="nome">Seu nome</label>
  <input id="nome" name="NOME" maxlength="100" required autocomplete="name">
  <label for="email">Seu e-mail</label>
  <input id="email" name="EMAIL" type="email" maxlength="200" required autocomplete="email">
  <button type="submit">Chamar um atendente</button>
</form>
<section id="conversa" class="oculto">
  <div id="situacao"></div>
  <div id="mensagens" aria-live="polite"></div>
  <form id="envio">
    <label for="texto">Mensagem</label>
    <textarea id="texto" rows="3"></textarea>
    <button type="submit" id="enviar">Enviar</button>
    <button type="button" id="sair">Sair</button>
  </form>
</section>
</main>
<script>
"use strict";
const api = "/tellumo/visitante/";
let sessao = sessionStorage.getItem("sessao") || "";
let ultima = 0;
let timer = null;
const $ = (id) => document.getElementById(id);

function erro(texto) { $("erro").textContent = texto || ""; }

async function chamar(metodo, caminho, valores) {
  const corpo = new URLSearchParams(valores);
  const url = metodo === "GET" ? api + caminho + "?" + corpo : api + caminho;
  const resposta = await fetch(url, metodo === "GET" ? {cache: "no-store"} : {method: metodo, body: corpo});
  const dados = await resposta.json();
  if (!resposta.ok) throw new Error(dados.erro || "Falha na comunicação.");
  return dados;
}

const situacoes = {
  AGUARDANDO: "Aguardando um atendente...",
  EMATENDIMENTO: "Em atendimento.",
  ESPERA: "Em espera: o atendente voltará em breve.",
  ENCERRADO: "Atendimento encerrado."
};

function mostrar(m) {
  const div = document.createElement("div");
  div.className = "m " + (m.autor === "ATENDENTE" ? "ATENDENTE" : "INTERNAUTA");
  const cab = document.createElement("div");
  cab.className = "cab";
  cab.textContent = m.nome + " " + m.hora;
  const txt = document.createElement("div");
  txt.className = "txt";
  txt.textContent = m.texto;
  div.append(cab, txt);
  $("mensagens").append(div);
}

function encerrar() {
  clearInterval(timer);
  sessionStorage.removeItem("sessao");
  $("texto").disabled = true;
  $("enviar").disabled = true;
  $("sair").disabled = true;
}

async function atualizar() {
  try {
    const dados = await chamar("GET", "conversa", {ID_SESSAO: sessao, DESDE: ultima});
    dados.mensagens.forEach((m) => { mostrar(m); ultima = m.id; });
    if (dados.mensagens.length) $("mensagens").scrollTop = $("mensagens").scrollHeight;
    $("situacao").textContent = situacoes[dados.estado] || dados.estado;
    if (dados.estado === "ENCERRADO") encerrar();
    erro("");
  } catch (e) { erro(e.message); }
}

function abrirConversa() {
  $("entrada").classList.add("oculto");
  $("conversa").classList.remove("oculto");
  atualizar();
  timer = setInterval(atualizar, 2000);
}

$("entrada").addEventListener("submit", async (ev) => {
  ev.preventDefault();
  try {
    const dados = await chamar("POST", "entrar", {NOME: $("nome").value, EMAIL: $("email").value});
    sessao = dados.sessao;
    sessionStorage.setItem("sessao", sessao);
    abrirConversa();
  } catch (e) { erro(e.message); }
});

$("envio").addEventListener("submit", async (ev) => {
  ev.preventDefault();
  const texto = $("texto").value;
  if (!texto.trim()) return;
  try {
    await chamar("POST", "mensagem", {ID_SESSAO: sessao, MSG: texto});
    $("texto").value = "";
    atualizar();
  } catch (e) { erro(e.message); }
});

$("texto").addEventListener("keydown", (ev) => {
  if (ev.key === "Enter" && !ev.shiftKey) { ev.preventDefault(); $("envio").requestSubmit(); }
});

$("sair").addEventListener("click", async () => {
  try { await chamar("POST", "sair", {ID_SESSAO: sessao}); } catch (e) { erro(e.message); }
  await atualizar();
  encerrar();
});

if (sessao) abrirConversa();
</script>
</body>
</html>
)html";

}  // namespace

// Requests go to /tellumo/visitante/ as form values; GETs carry them in the query with caching
// off. A reply that is not ok is shown from its erro field in the alert paragraph. A message whose
// autor is ATENDENTE gets the operator style, and any other gets the visitor style. A state
// without a label is shown as sent. Enter without Shift submits the message, and a blank message
// is not sent. The erro field is cleared after each successful poll.
const std::string& VisitorPage::html() {
    // Built on the first call from the raw string and kept for the life of the process; each
    // caller gets a reference to the same string rather than a new copy.
    static const std::string page(Page);
    return page;
}
