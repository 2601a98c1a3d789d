#!/usr/bin/python3
"""Sets up the NetworkManager stand-in (python3-dbusmock's networkmanager
template, already running on the bus DBUS_SYSTEM_BUS_ADDRESS names) for a
dial-up test. Each argument is one step, done in order:

  device                         one ethernet device (deactivation looks through devices)
  profile:ID:TYPE:USER:PASSWORD  a stored profile; an empty PASSWORD: its secrets are refused
  up:ID                          the profile is already up (another program dialled it)
  mode:ok|fail|failnow|hang|stall
                                 how activations go from now on: up after a moment,
                                 failed with "login refused" (failnow: before the
                                 activation call returns), never done, or the call
                                 itself unanswered for 12 s (then refused)
  slow:MS                        the activation calls of the next mode step answer
                                 only after MS milliseconds
"""
import sys

import dbus

NM = 'org.freedesktop.NetworkManager'
MOCK = 'org.freedesktop.DBus.Mock'
MANAGER = '/org/freedesktop/NetworkManager'
SETTINGS = '/org/freedesktop/NetworkManager/Settings'
CONNECTION = 'org.freedesktop.NetworkManager.Settings.Connection'

# Runs inside the mock for each activation: CONN is the profile's path. The
# active connection starts "activating" and changes state a moment later, as
# NetworkManager's does.
ACTIVATE = r'''
from gi.repository import GLib
ACTIVE = 'org.freedesktop.NetworkManager.Connection.Active'
count = 0
# A name no active connection nor address set had before.
while ('/org/freedesktop/NetworkManager/ActiveConnection/d%d' % count in objects or
       '/org/freedesktop/NetworkManager/IP4Config/d%d' % count in objects):
    count += 1
name = 'd%d' % count
ac = self.AddActiveConnection([], CONN, '/', name, dbus.UInt32(1))
ac_obj = objects[ac]
ac_obj.AddProperty(ACTIVE, 'Ip4Config', dbus.ObjectPath('/'))
def settle(MODE=MODE, ac_obj=ac_obj, self=self, name=name, ac=ac, ACTIVE=ACTIVE):
    if MODE == 'ok':
        config = '/org/freedesktop/NetworkManager/IP4Config/' + name
        self.AddObject(config, 'org.freedesktop.NetworkManager.IP4Config',
                       {'Gateway': '10.64.64.64',
                        'AddressData': dbus.Array([{'address': '10.0.0.7', 'prefix': dbus.UInt32(32)}],
                                                  signature='a{sv}')}, [])
        ac_obj.Set(ACTIVE, 'Ip4Config', dbus.ObjectPath(config))
        ac_obj.Set(ACTIVE, 'State', dbus.UInt32(2))
        ac_obj.EmitSignal(ACTIVE, 'StateChanged', 'uu', [dbus.UInt32(2), dbus.UInt32(1)])
    else:
        ac_obj.Set(ACTIVE, 'State', dbus.UInt32(4))
        ac_obj.EmitSignal(ACTIVE, 'StateChanged', 'uu', [dbus.UInt32(4), dbus.UInt32(10)])
        for dev in self.GetDevices():
            self.RemoveActiveConnection(dev, ac)
    return False
if MODE == 'failnow':
    settle()
elif MODE != 'hang':
    GLib.timeout_add(20, settle)
'''

# The call does not return for a while: the stand-in answers nothing else
# meanwhile, as a stuck NetworkManager would; then it refuses.
STALL = r'''
import time
time.sleep(12)
raise dbus.exceptions.DBusException('stalled', name='org.freedesktop.NetworkManager.Failed')
'''


def main():
    bus = dbus.SystemBus()
    mock = dbus.Interface(bus.get_object(NM, '/org/freedesktop'), MOCK)
    manager = bus.get_object(NM, MANAGER)
    settings = dbus.Interface(bus.get_object(NM, SETTINGS), 'org.freedesktop.NetworkManager.Settings')
    delay = ''
    for step in sys.argv[1:]:
        kind, _, rest = step.partition(':')
        if kind == 'device':
            mock.AddEthernetDevice('eth0', 'eth0', 30)
        elif kind == 'profile':
            ident, kind_, user, password = rest.split(':')
            setting = {'username': user} if kind_ != 'vpn' else {
                'service-type': 'org.freedesktop.NetworkManager.openvpn',
                'data': dbus.Dictionary({'user': user}, signature='ss')}
            path = settings.AddConnection(dbus.Dictionary({
                'connection': {'id': ident, 'type': kind_},
                kind_: dbus.Dictionary(setting, signature='sv')}, signature='sa{sv}'))
            if password:
                secret = ("{'secrets': dbus.Dictionary({'password': %r}, signature='ss')}" % password
                          if kind_ == 'vpn' else "{'password': %r}" % password)
                code = "ret = {%r: %s}" % (kind_, secret)
            else:
                code = ("raise dbus.exceptions.DBusException('No secrets', "
                        "name='org.freedesktop.NetworkManager.AgentManager.NoSecrets')")
            dbus.Interface(bus.get_object(NM, path), MOCK).AddMethod(CONNECTION, 'GetSecrets', 's', 'a{sa{sv}}', code)
        elif kind == 'up':
            for path in settings.ListConnections():
                found = dbus.Interface(bus.get_object(NM, path), CONNECTION).GetSettings()
                if found['connection']['id'] == rest:
                    dbus.Interface(manager, NM).ActivateConnection(path, '/', '/')
        elif kind == 'mode' and rest == 'stall':
            manager_mock = dbus.Interface(manager, MOCK)
            manager_mock.AddMethod(NM, 'ActivateConnection', 'ooo', 'o', STALL)
            manager_mock.AddMethod(NM, 'AddAndActivateConnection2', 'a{sa{sv}}ooa{sv}', 'ooa{sv}', STALL)
        elif kind == 'slow':
            delay = "import time\ntime.sleep(%f)\n" % (int(rest) / 1000.0)
        elif kind == 'mode':
            code = delay + "MODE = %r\nCONN = args[0]\n%s\nret = dbus.ObjectPath(ac)\n" % (rest, ACTIVATE)
            both = delay + ("MODE = %r\nCONN = self.SettingsAddConnection(args[0])\n%s\n"
                            "ret = (dbus.ObjectPath(CONN), dbus.ObjectPath(ac), dbus.Dictionary({}, signature='sv'))\n"
                            % (rest, ACTIVATE))
            manager_mock = dbus.Interface(manager, MOCK)
            manager_mock.AddMethod(NM, 'ActivateConnection', 'ooo', 'o', code)
            manager_mock.AddMethod(NM, 'AddAndActivateConnection2', 'a{sa{sv}}ooa{sv}', 'ooa{sv}', both)
        else:
            sys.exit('unknown step: ' + step)


if __name__ == '__main__':
    main()
