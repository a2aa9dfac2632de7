-- A test knob of the sandbox chat server: while the file "refuse-logins" in the data folder holds
-- a SASL condition ("temporary-auth-failure", "account-disabled", "not-authorized"), every log-in
-- is refused with it before the password is looked at, as a server that cannot check it now would.
local st = require "util.stanza";

local knob = prosody.paths.data .. "/refuse-logins";

module:hook("stanza/urn:ietf:params:xml:ns:xmpp-sasl:auth", function(event)
	local file = io.open(knob, "r");
	if not file then return; end
	local condition = file:read("*l");
	file:close();
	if not condition or not condition:match("^[a-z%-]+$") then return; end
	event.origin.send(st.stanza("failure", { xmlns = "urn:ietf:params:xml:ns:xmpp-sasl" }):tag(condition));
	return true;
end, 100);
