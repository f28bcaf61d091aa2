// SPDX-License-Identifier: GPL-2.0-only
/*
 * An I2C adapter with one device on it that takes plain I2C messages and
 * acts as a register file of 256 bytes: a write's first byte sets the
 * register pointer and the rest are stored from there on, a read returns
 * bytes from the pointer on; the pointer wraps at 256. Other addresses do
 * not acknowledge. i2c-stub answers SMBus calls only, and the board
 * library's transfers are plain read() and write().
 */
#include <linux/i2c.h>
#include <linux/module.h>
#include <linux/mutex.h>

static unsigned short chip_addr = 0x50;
module_param(chip_addr, ushort, 0444);
MODULE_PARM_DESC(chip_addr, "the device's 7-bit address");

static u8 regs[256];
static u8 pointer;
static DEFINE_MUTEX(regs_lock);

static int regfile_xfer(struct i2c_adapter *adap, struct i2c_msg *msgs, int num)
{
	int i, j;

	mutex_lock(&regs_lock);
	for (i = 0; i < num; i++) {
		struct i2c_msg *m = &msgs[i];

		if (m->addr != chip_addr || (m->flags & I2C_M_TEN)) {
			mutex_unlock(&regs_lock);
			return -ENXIO;
		}
		if (m->flags & I2C_M_RD) {
			for (j = 0; j < m->len; j++)
				m->buf[j] = regs[pointer++];
		} else if (m->len > 0) {
			pointer = m->buf[0];
			for (j = 1; j < m->len; j++)
				regs[pointer++] = m->buf[j];
		}
	}
	mutex_unlock(&regs_lock);
	return num;
}

static u32 regfile_func(struct i2c_adapter *adap)
{
	return I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL;
}

static const struct i2c_algorithm regfile_algorithm = {
	.master_xfer = regfile_xfer,
	.functionality = regfile_func,
};

static struct i2c_adapter regfile_adapter = {
	.owner = THIS_MODULE,
	.class = I2C_CLASS_HWMON,
	.algo = &regfile_algorithm,
	.name = "i2c-regfile",
};

static int __init regfile_init(void)
{
	if (chip_addr < 0x03 || chip_addr > 0x77)
		return -EINVAL;
	return i2c_add_adapter(&regfile_adapter);
}

static void __exit regfile_exit(void)
{
	i2c_del_adapter(&regfile_adapter);
}

module_init(regfile_init);
module_exit(regfile_exit);
MODULE_DESCRIPTION("Register-file I2C device on a test adapter");
MODULE_LICENSE("GPL");
