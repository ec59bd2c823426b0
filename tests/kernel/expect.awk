# The report the monitor must print for a register file that does not change:
# n groups of four lines, worked out here from the raw register values alone.
#
# Usage: awk -v n=GROUPS -v temp=RAW -v ax=RAW -v ay=RAW -v az=RAW -v acfg=BYTE \
#            -v gx=RAW -v gy=RAW -v gz=RAW -v gcfg=BYTE -f expect.awk
# RAW values are signed 16-bit words, BYTEs the configuration registers (decimal).
#
# Scaling: °C = raw/340 + 36.53; m/s² = raw / LSB-per-g * 9.80665; rad/s =
# raw / LSB-per-°/s * 0.017453292519943295, the LSB figure picked by bits 4..3
# of the configuration byte. Attitude: from the identity quaternion, each tick
# integrates the rate nudged by 0.01 × (measured × estimated gravity) over
# 1.25 ms and normalises; angles are rad*180/π.

function scaleBits(cfg) { return int(cfg / 8) % 4 }

function fmt(v, w, p) { return sprintf("%" w "." p "f", v) }

BEGIN {
    split("16384 8192 4096 2048", accelLsb, " ")
    split("131 65.5 32.8 16.4", gyroLsb, " ")
    g0 = 9.80665
    degToRad = 0.017453292519943295
    pi = atan2(0, -1)
    beta = 0.01
    dt = 0.00125

    t = temp / 340 + 36.53
    a = accelLsb[scaleBits(acfg) + 1]
    axs = ax / a * g0; ays = ay / a * g0; azs = az / a * g0
    gl = gyroLsb[scaleBits(gcfg) + 1]
    gxs = gx / gl * degToRad; gys = gy / gl * degToRad; gzs = gz / gl * degToRad

    tempLine = "Temp : " fmt(t, 6, 2) " \302\260C"
    accelLine = "Accel: X=" fmt(axs, 8, 3) "  Y=" fmt(ays, 8, 3) "  Z=" fmt(azs, 8, 3)
    gyroLine = "Gyro : X=" fmt(gxs, 8, 3) "  Y=" fmt(gys, 8, 3) "  Z=" fmt(gzs, 8, 3)

    qw = 1; qx = 0; qy = 0; qz = 0
    for (i = 0; i < n; i++) {
        print tempLine
        print accelLine
        print gyroLine

        norm = sqrt(axs * axs + ays * ays + azs * azs)
        if (norm != 0) {
            nx = axs / norm; ny = ays / norm; nz = azs / norm
            vx = 2 * (qx * qz - qw * qy)
            vy = 2 * (qw * qx + qy * qz)
            vz = qw * qw - qx * qx - qy * qy + qz * qz
            ex = ny * vz - nz * vy
            ey = nz * vx - nx * vz
            ez = nx * vy - ny * vx
            h = 0.5 * dt
            dx = (gxs + beta * ex) * h
            dy = (gys + beta * ey) * h
            dz = (gzs + beta * ez) * h
            # (0, d) ⊗ q
            rw = 0 * qw - dx * qx - dy * qy - dz * qz
            rx = 0 * qx + dx * qw + dy * qz - dz * qy
            ry = 0 * qy - dx * qz + dy * qw + dz * qx
            rz = 0 * qz + dx * qy - dy * qx + dz * qw
            qw += rw; qx += rx; qy += ry; qz += rz
            m = sqrt(qw * qw + qx * qx + qy * qy + qz * qz)
            qw /= m; qx /= m; qy /= m; qz /= m
        }

        roll = atan2(2 * (qw * qx + qy * qz), 1 - 2 * (qx * qx + qy * qy))
        sp = 2 * (qw * qy - qz * qx)
        if (sp >= 1) pitch = pi / 2
        else if (sp <= -1) pitch = -pi / 2
        else pitch = atan2(sp, sqrt(1 - sp * sp))
        yaw = atan2(2 * (qw * qz + qx * qy), 1 - 2 * (qy * qy + qz * qz))
        print "Roll: " fmt(roll * 180 / pi, 6, 2) "\302\260, Pitch: " fmt(pitch * 180 / pi, 6, 2) \
              "\302\260, Yaw: " fmt(yaw * 180 / pi, 6, 2) "\302\260"
    }
}
